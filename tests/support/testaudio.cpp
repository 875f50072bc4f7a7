/*
 * Builds synthetic stereo tracks sample by sample into an interleaved float buffer of frames at
 * kRate, writes them as 16-bit WAV or through FFmpeg's encoders, and scores beat lists against
 * each other. Each track generator sizes a zeroed buffer, adds a random floor from an mt19937
 * seeded by the caller so a seed always yields the same audio, takes its beat times from
 * beatTimes, mixes instruments at those times, and finally scales the whole buffer with clip. The
 * add helpers stop at the buffer's end, so a hit near the end is cut short. fMeasure compares any
 * two beat lists, such as a track's own beats and what a detector found.
 */
#include "support/testaudio.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace testaudio {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Mixes a kick of kRate/6 frames (7350, about 0.17 s) into both channels: a sine whose pitch falls
// from 170 Hz toward 50 Hz as exp(-40t) and decays as exp(-18t), plus a click over the first 200
// frames ramping linearly from 0.6·gain to zero.
void addKick(std::vector<float>& s, double at, float gain) {
    const int64_t start = int64_t(at * kRate);
    for (int64_t i = 0; i < kRate / 6; ++i) {
        const int64_t f = start + i;
        if (f < 0 || size_t(f) * 2 + 1 >= s.size()) break;
        const double t = double(i) / kRate;
        const double freq = 50 + 120 * std::exp(-t * 40);
        const double v = gain * std::exp(-t * 18) * std::sin(2 * kPi * freq * t + 0.0) +
                         (i < 200 ? gain * 0.6 * (1.0 - i / 200.0) : 0.0);
        s[size_t(f) * 2] += float(v);
        s[size_t(f) * 2 + 1] += float(v);
    }
}

// Adds kRate/5 frames (8820) of uniform noise, the same value on both channels, under an
// exp(-decay·t) envelope: decay 120 falls to 1/e after about 8 ms, decay 25 after 40 ms. Every
// call draws from rng, so the order of calls decides which noise a seed gives.
void addNoiseHit(std::vector<float>& s, double at, float gain, double decay, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1, 1);
    const int64_t start = int64_t(at * kRate);
    for (int64_t i = 0; i < kRate / 5; ++i) {
        const int64_t f = start + i;
        if (f < 0 || size_t(f) * 2 + 1 >= s.size()) break;
        const float v = gain * float(std::exp(-double(i) / kRate * decay)) * u(rng);
        s[size_t(f) * 2] += v;
        s[size_t(f) * 2 + 1] += v;
    }
}

// The envelope is measured from the note's own start, so every note begins at full gain whatever
// its position in the track.
void addBassNote(std::vector<float>& s, double at, double seconds, double hz, float gain,
                 double decay) {
    const int64_t start = int64_t(at * kRate);
    for (int64_t k = 0; k < int64_t(seconds * kRate); ++k) {
        const size_t f = size_t(start + k);
        if (f * 2 + 1 >= s.size()) break;
        const double x = double(k) / kRate;
        const float v = float(gain * std::exp(-x * decay) * std::sin(2 * kPi * hz * x));
        s[f * 2] += v;
        s[f * 2 + 1] += v;
    }
}

// Runs before any instrument, so the floor takes the first draws from rng; the two channels get
// independent values.
void addFloor(std::vector<float>& s, float gain, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1, 1);
    for (float& v : s) v += gain * u(rng);
}

// Steps from `first` by 60/bpm, switching to 60/bpm2 after any beat at or past changeAt when bpm2
// is positive; beats within 0.05 s of the end are dropped. For bpm 120, seconds 2, first 0.3: 0.3,
// 0.8, 1.3, 1.8, and 2.3 is past 1.95.
std::vector<double> beatTimes(double bpm, double seconds, double first, double bpm2,
                              double changeAt) {
    std::vector<double> beats;
    double t = first;
    while (t < seconds - 0.05) {
        beats.push_back(t);
        t += 60.0 / (bpm2 > 0 && t >= changeAt ? bpm2 : bpm);
    }
    return beats;
}

// Scales everything by 0.95/peak only when the peak exceeds 0.95, keeping the balance between
// instruments; quieter buffers are left untouched.
void clip(std::vector<float>& s) {
    float peak = 0;
    for (float v : s) peak = std::max(peak, std::fabs(v));
    if (peak > 0.95f)
        for (float& v : s) v *= 0.95f / peak;
}
}  // namespace

Track clickTrack(double bpm, double seconds, double firstBeat, unsigned seed) {
    Track t;
    // Frames are truncated to whole frames: 1.5 s gives 66150 frames, 132300 floats.
    t.stereo.assign(size_t(seconds * kRate) * 2, 0.0f);
    std::mt19937 rng(seed);
    addFloor(t.stereo, 0.02f, rng);
    t.beats = beatTimes(bpm, seconds, firstBeat, 0, 0);
    for (double b : t.beats) addKick(t.stereo, b, 0.8f);
    clip(t.stereo);
    return t;
}

Track drumTrack(double bpm, double seconds, double bpm2, double changeAt, bool halfTime,
                unsigned seed) {
    Track t;
    t.stereo.assign(size_t(seconds * kRate) * 2, 0.0f);
    std::mt19937 rng(seed);
    addFloor(t.stereo, 0.015f, rng);
    // The first beat is fixed at 0.3 s; the tempo change is folded into these times, so the kicks
    // and the returned beat list agree.
    t.beats = beatTimes(bpm, seconds, 0.3, bpm2, changeAt);
    // pads: a slow chord
    for (size_t f = 0; f * 2 < t.stereo.size(); ++f) {
        const double x = double(f) / kRate;
        const float v = float(0.04 * (std::sin(2 * kPi * 220 * x) + std::sin(2 * kPi * 277.2 * x) +
                                      std::sin(2 * kPi * 329.6 * x)));
        t.stereo[f * 2] += v;
        t.stereo[f * 2 + 1] += v;
    }
    for (size_t i = 0; i < t.beats.size(); ++i) {
        const double b = t.beats[i];
        // The gap to the next beat sets the off-beat hat and the bass length, so after a tempo
        // change they follow the new period; the last beat has no successor and falls back to
        // 60/bpm.
        const double period = i + 1 < t.beats.size() ? t.beats[i + 1] - b : 60.0 / bpm;
        // Beats are counted in bars of four from the first beat: half time keeps the kick on
        // positions 0 and 2 and the snare on 2, otherwise the kick is on every beat and the snare
        // on 1 and 3.
        const int inBar = int(i % 4);
        if (!halfTime || inBar == 0 || inBar == 2) addKick(t.stereo, b, 0.7f);
        const bool snare = halfTime ? inBar == 2 : (inBar == 1 || inBar == 3);
        if (snare) addNoiseHit(t.stereo, b, 0.35f, 25, rng);
        addNoiseHit(t.stereo, b, 0.08f, 120, rng);               // closed hat on the beat
        addNoiseHit(t.stereo, b + period / 2, 0.05f, 140, rng);  // and between
        // Lasting 80% of the gap, each bass note ends before the next beat starts another.
        addBassNote(t.stereo, b, period * 0.8, 55, 0.12f, 4);
    }
    clip(t.stereo);
    return t;
}

Track swingTrack(double bpm, double seconds, unsigned seed) {
    Track t;
    t.stereo.assign(size_t(seconds * kRate) * 2, 0.0f);
    std::mt19937 rng(seed);
    addFloor(t.stereo, 0.015f, rng);
    t.beats = beatTimes(bpm, seconds, 0.3, 0, 0);
    const double period = 60.0 / bpm;
    for (double b : t.beats) {
        addNoiseHit(t.stereo, b, 0.1f, 60, rng);  // ride on the beat
        // the swung eighth: a low tom and a crash of noise, both louder than the beat
        addKick(t.stereo, b + period * 2 / 3, 0.3f);
        addNoiseHit(t.stereo, b + period * 2 / 3, 0.2f, 30, rng);
        addBassNote(t.stereo, b, period * 0.9, 82.4, 0.15f, 3);
    }
    clip(t.stereo);
    return t;
}

// Writes rather than adds, with no floor and no clip, so the level depends on amplitude alone; the
// beat list stays empty.
Track toneTrack(double seconds, float amplitude, double hz) {
    Track t;
    t.stereo.resize(size_t(seconds * kRate) * 2);
    for (size_t f = 0; f * 2 < t.stereo.size(); ++f) {
        const float v = amplitude * float(std::sin(2 * kPi * hz * double(f) / kRate));
        t.stereo[f * 2] = v;
        t.stereo[f * 2 + 1] = v;
    }
    return t;
}

// Writes a 44-byte RIFF header for 16-bit stereo PCM at kRate, then the samples clamped to ±1 and
// rounded to steps of 1/32767. dataBytes is two bytes per float: one second of stereo is 88200
// floats, 176400 bytes.
bool writeWav(const QString& path, const std::vector<float>& stereo) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const uint32_t dataBytes = uint32_t(stereo.size() * 2);
    auto le32 = [&](uint32_t v) {
        char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        f.write(b, 4);
    };
    auto le16 = [&](uint16_t v) {
        char b[2] = {char(v), char(v >> 8)};
        f.write(b, 2);
    };
    f.write("RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the data.
    le32(36 + dataBytes);
    f.write("WAVEfmt ", 8);
    le32(16);
    le16(1);
    le16(2);
    le32(kRate);
    // Byte rate and block align both follow from two channels of two bytes per frame.
    le32(kRate * 4);
    le16(4);
    le16(16);
    f.write("data", 4);
    le32(dataBytes);
    QByteArray pcm(int(dataBytes), Qt::Uninitialized);
    auto* out = reinterpret_cast<int16_t*>(pcm.data());
    for (size_t i = 0; i < stereo.size(); ++i)
        out[i] = int16_t(std::lrint(std::clamp(stereo[i], -1.0f, 1.0f) * 32767));
    return f.write(pcm) == pcm.size();
}

// Chooses the encoder by extension, with AAC for anything unlisted such as m4a or mp4; the muxer
// is guessed from the file name except for wma, which is forced to ASF. Failures after the
// contexts exist jump to done, which frees swr, packet, frame and codec context and closes the
// file if it was opened; err stays empty only when every step through the trailer ran.
std::string encode(const QString& path, const std::vector<float>& stereo, int channels) {
    const QByteArray file = path.toUtf8();
    const QString ext = path.section(QLatin1Char('.'), -1).toLower();
    const char* codecName = ext == QLatin1String("mp3")    ? "libmp3lame"
                            : ext == QLatin1String("ogg")  ? "libvorbis"
                            : ext == QLatin1String("flac") ? "flac"
                            : ext == QLatin1String("wma")  ? "wmav2"
                                                           : "aac";
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
    if (!codec) return std::string("no encoder ") + codecName;
    AVFormatContext* fmt = nullptr;
    const char* muxer = ext == QLatin1String("wma") ? "asf" : nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, muxer, file.constData()) < 0 || !fmt)
        return "no muxer";
    AVStream* st = avformat_new_stream(fmt, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    AVChannelLayout stereoLayout = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout monoLayout = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&c->ch_layout, channels == 1 ? &monoLayout : &stereoLayout);
    c->sample_rate = kRate;
    // The encoder's first listed sample format is used; flac is forced to packed 16-bit and has no
    // bit rate.
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    if (ext == QLatin1String("flac")) c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->bit_rate = ext == QLatin1String("flac") ? 0 : 160000;
    c->time_base = AVRational{1, kRate};
    // The flag must be set before avcodec_open2 so the encoder emits its headers as extradata for
    // containers that need them.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    std::string err;
    SwrContext* swr = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    int64_t pts = 0;
    size_t at = 0;
    // Sends one frame, or the end-of-stream null when flush is true, then writes every packet the
    // encoder has ready, rescaled from the 1/kRate codec time base to the stream's.
    auto drain = [&](bool flush) {
        if (avcodec_send_frame(c, flush ? nullptr : frame) < 0) return false;
        while (avcodec_receive_packet(c, pkt) == 0) {
            av_packet_rescale_ts(pkt, c->time_base, st->time_base);
            pkt->stream_index = st->index;
            av_interleaved_write_frame(fmt, pkt);
        }
        return true;
    };
    if (avcodec_open2(c, codec, nullptr) < 0) {
        err = "encoder did not open";
        goto done;
    }
    avcodec_parameters_from_context(st->codecpar, c);
    // avformat_write_header may replace this time base, which is why drain rescales each packet.
    st->time_base = c->time_base;
    if (avio_open(&fmt->pb, file.constData(), AVIO_FLAG_WRITE) < 0) {
        err = "cannot write";
        goto done;
    }
    if (avformat_write_header(fmt, nullptr) < 0) {
        err = "header";
        goto done;
    }
    // Converts the interleaved float stereo input to the encoder's format and layout; with a mono
    // layout the two channels are mixed into one.
    swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, kRate, &stereoLayout, AV_SAMPLE_FMT_FLT,
                        kRate, 0, nullptr);
    swr_init(swr);
    {
        // Encoders with a fixed frame_size need frames of exactly that size except the last; those
        // taking any size get 1024 frames.
        const int chunk = c->frame_size > 0 ? c->frame_size : 1024;
        while (at < stereo.size()) {
            // n counts frames while the buffer holds two floats per frame: with 2500 floats left
            // and chunk 1152, n is 1152; with 1000 left, n is 500.
            const int n = int(std::min<size_t>(size_t(chunk), (stereo.size() - at) / 2));
            frame->nb_samples = n;
            frame->format = c->sample_fmt;
            av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
            frame->sample_rate = kRate;
            // A fresh buffer each round, released by av_frame_unref below; pts counts frames in
            // the 1/kRate base.
            av_frame_get_buffer(frame, 0);
            const uint8_t* in = reinterpret_cast<const uint8_t*>(stereo.data() + at);
            swr_convert(swr, frame->data, n, &in, n);
            frame->pts = pts;
            pts += n;
            at += size_t(n) * 2;
            drain(false);
            av_frame_unref(frame);
        }
        drain(true);
    }
    av_write_trailer(fmt);
done:
    swr_free(&swr);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    if (fmt && fmt->pb) avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    return err;
}

// Greedily matches each true beat to the first unused found beat within tolerance, each found beat
// used at most once, and returns the harmonic mean of precision (hits/found) and recall
// (hits/truth). Truth {1,2,3} and found {1.02,2.5,3.05} at 0.07: two hits, p = r = 2/3, F = 2/3.
// Two empty lists score 1, one empty list 0.
double fMeasure(const std::vector<double>& truth, const std::vector<double>& found,
                double tolerance) {
    if (truth.empty() && found.empty()) return 1;
    if (truth.empty() || found.empty()) return 0;
    std::vector<bool> used(found.size(), false);
    size_t hits = 0;
    for (double t : truth) {
        for (size_t i = 0; i < found.size(); ++i) {
            if (!used[i] && std::fabs(found[i] - t) <= tolerance) {
                used[i] = true;
                ++hits;
                break;
            }
        }
    }
    const double p = double(hits) / double(found.size());
    const double r = double(hits) / double(truth.size());
    // With no hits p and r are both zero, and the check returns 0 instead of dividing by zero.
    return p + r > 0 ? 2 * p * r / (p + r) : 0;
}

}  // namespace testaudio
