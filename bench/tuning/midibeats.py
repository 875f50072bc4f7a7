#!/usr/bin/env python3
"""True beats of a Standard MIDI File, from its tempo map and time signatures.

  midibeats.py beats FILE.mid [SECONDS]    one beat time per line (seconds)
  midibeats.py info FILE.mid               "bpm seconds first-beat tempo-events metres"
  midibeats.py trim FILE.mid SECONDS OUT   the file cut after SECONDS (to render less)

The beat is the time signature's beat: the denominator's note, or a dotted quarter in
compound metres (6/8, 9/8, 12/8). Beats run from the first note to the last note's end
on the bar grid of the time signatures; when the notes of a file sit a few ticks off
that grid (a sequencer's constant offset), the grid moves with them. Only the standard
library is used, so the tuning set builds on a new machine with nothing but FluidSynth.
"""
import statistics
import struct
import sys


class MidiError(Exception):
    pass


def read_varlen(data, pos):
    value = 0
    for _ in range(4):
        if pos >= len(data):
            raise MidiError("variable-length number runs past the end")
        b = data[pos]
        pos += 1
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return value, pos
    raise MidiError("variable-length number longer than 4 bytes")


def write_varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


class Midi:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:4] != b"MThd" or len(data) < 14:
            raise MidiError("not a Standard MIDI File")
        self.format, ntracks, self.division = struct.unpack(">HHH", data[8:14])
        if self.division & 0x8000 or self.division == 0:
            raise MidiError("SMPTE time division is not supported")
        pos = 8 + struct.unpack(">I", data[4:8])[0]
        # per track: (tick, event bytes with an explicit status)
        self.tracks = []
        for _ in range(ntracks):
            if data[pos:pos + 4] != b"MTrk":
                raise MidiError("track chunk missing")
            length = struct.unpack(">I", data[pos + 4:pos + 8])[0]
            self.tracks.append(self._track(data, pos + 8, min(len(data), pos + 8 + length)))
            pos += 8 + length
        self.tempos = sorted((t, int.from_bytes(e[3:6], "big")) for tr in self.tracks
                             for t, e in tr if e[:2] == b"\xff\x51" and len(e) == 6)
        self.meters = sorted((t, e[3], 2 ** e[4]) for tr in self.tracks
                             for t, e in tr if e[:2] == b"\xff\x58" and len(e) >= 5)
        self.onsets = sorted(t for tr in self.tracks for t, e in tr
                             if e[0] & 0xF0 == 0x90 and len(e) == 3 and e[2] > 0)
        ends = [t for tr in self.tracks for t, e in tr if e[0] & 0xF0 in (0x80, 0x90)]
        if not self.onsets:
            raise MidiError("no notes")
        self.first, self.last = self.onsets[0], max(ends)

    @staticmethod
    def _track(data, p, end):
        events, tick, status = [], 0, 0
        while p < end:
            delta, p = read_varlen(data, p)
            tick += delta
            if p >= end:
                break
            b = data[p]
            start = p
            if b == 0xFF:
                if p + 1 >= end:
                    break
                n, body = read_varlen(data, p + 2)
                p = body + n
                events.append((tick, data[start:p]))
                if data[start + 1] == 0x2F:
                    break
                continue
            if b in (0xF0, 0xF7):
                n, body = read_varlen(data, p + 1)
                p = body + n
                events.append((tick, data[start:p]))
                continue
            if b & 0x80:
                status = b
                p += 1
            elif not status:
                raise MidiError("running status without a status byte")
            size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
            events.append((tick, bytes([status]) + data[p:p + size]))
            p += size
        return events

    def seconds(self, tick):
        """Seconds at `tick` through the tempo map (500000 us per quarter until set)."""
        t0, s0, u0 = 0, 0.0, 500000
        for t, uspq in self.tempos:
            if t > tick:
                break
            s0 += (t - t0) * u0 / 1e6 / self.division
            t0, u0 = t, uspq
        return s0 + (tick - t0) * u0 / 1e6 / self.division

    def tick_at(self, seconds):
        lo, hi = 0, max(self.last, 1)
        while self.seconds(hi) < seconds and hi < 1 << 40:
            hi *= 2
        while hi - lo > 1:
            mid = (lo + hi) // 2
            lo, hi = (mid, hi) if self.seconds(mid) < seconds else (lo, mid)
        return hi

    def grid_offset(self):
        """The constant offset (ticks) of the notes from the sixteenth-note grid."""
        step = self.division / 4
        best, best_count = 0, -1
        for off in range(-int(step / 2), int(step / 2) + 1):
            count = sum(1 for t in self.onsets
                        if abs((t - off + step / 2) % step - step / 2) <= 1)
            if count > best_count or (count == best_count and abs(off) < abs(best)):
                best, best_count = off, count
        return best

    def beat_ticks(self):
        segments = [(0, 4, 4)] + [m for m in self.meters if m[0] > 0]
        if self.meters and self.meters[0][0] == 0:
            segments[0] = self.meters[0]
        off = self.grid_offset()
        ticks = []
        for i, (start, num, den) in enumerate(segments):
            stop = segments[i + 1][0] if i + 1 < len(segments) else self.last + 1
            compound = den == 8 and num % 3 == 0 and num > 3
            step = self.division * 4 / den * (3 if compound else 1)
            t = float(start)
            while t < stop:
                ticks.append(t + off)
                t += step
        lo = self.first - self.division / 8
        return [t for t in ticks if lo <= t <= self.last], segments

    def beats(self, limit=None):
        ticks, _ = self.beat_ticks()
        out = [self.seconds(t) for t in ticks]
        return [b for b in out if limit is None or b <= limit - 0.1]

    def trimmed(self, seconds):
        """The file as bytes, every track ended at `seconds` with its notes released."""
        cut = self.tick_at(seconds)
        out = [struct.pack(">4sIHHH", b"MThd", 6, 1, len(self.tracks), self.division)]
        for track in self.tracks:
            body, last = bytearray(), 0
            for tick, ev in track:
                if tick > cut or ev[:2] == b"\xff\x2f":
                    continue
                body += write_varlen(tick - last) + ev
                last = tick
            for ch in range(16):  # all notes off
                body += write_varlen(0 if ch else cut - last) + bytes([0xB0 | ch, 123, 0])
            body += write_varlen(0) + b"\xff\x2f\x00"
            out.append(struct.pack(">4sI", b"MTrk", len(body)) + bytes(body))
        return b"".join(out)


def main(argv):
    if len(argv) < 3 or argv[1] not in ("beats", "info", "trim"):
        print(__doc__.strip().split("\n\n")[0], file=sys.stderr)
        return 2
    cmd, path = argv[1], argv[2]
    try:
        midi = Midi(path)
        if cmd == "trim":
            with open(argv[4], "wb") as f:
                f.write(midi.trimmed(float(argv[3])))
            return 0
        beats = midi.beats(float(argv[3]) if len(argv) > 3 else None)
    except (MidiError, OSError, IndexError, ValueError, struct.error) as e:
        print(f"midibeats: {path}: {e}", file=sys.stderr)
        return 1
    if len(beats) < 8:
        print(f"midibeats: {path}: fewer than 8 beats", file=sys.stderr)
        return 1
    if cmd == "info":
        gaps = [b - a for a, b in zip(beats, beats[1:])]
        _, segments = midi.beat_ticks()
        metres = ",".join(sorted({f"{n}/{d}" for _, n, d in segments}))
        print(f"{60 / statistics.median(gaps):.1f} {beats[-1]:.1f} {beats[0]:.2f} "
              f"{len(midi.tempos)} {metres}")
    else:
        for b in beats:
            print(f"{b:.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
