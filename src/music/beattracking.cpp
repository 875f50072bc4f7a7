/*
 * Turns decoded audio into beat times in two ways. LiveBeatTracker averages stereo samples to mono
 * hops and feeds them to aubio as they arrive, while computeBeatMap decodes a whole file into an
 * onset envelope and hands it to beatmap::track. BeatSchedule holds both lists, fires live beats
 * until a non-empty map is set and map beats after that, and fires each beat at most once.
 * bpmFromBeats derives a tempo from beat spacing, and BpmReporter decides when such a tempo is
 * reported and folds it into its range. On a start or seek, restart the tracker and reporter and
 * reset the schedule together, so all three count from the same position.
 */
#include "music/beattracking.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>

#include "music/audiodecoder.h"
#include "music/beatmap.h"
#include "music/onsetenvelope.h"

namespace {
// Samples per aubio_tempo_do call; it is also the input vector's size and how many samples m_hop
// gathers before each call.
constexpr unsigned kHop = 512;
// Analysis window, two hops long, so each window overlaps the previous one by half.
constexpr unsigned kWindow = 1024;
}  // namespace

// Owns the aubio objects; replacing the whole struct is how restart throws away all tempo history.
struct LiveBeatTracker::Aubio {
    aubio_tempo_t* tempo = nullptr;
    fvec_t* in = nullptr;
    fvec_t* out = nullptr;
    Aubio() {
        tempo = new_aubio_tempo("default", kWindow, kHop, AudioDecoder::kRate);
        in = new_fvec(kHop);
        out = new_fvec(1);
    }
    ~Aubio() {
        // Each pointer is checked because any of the new_* calls may have returned null.
        if (tempo) del_aubio_tempo(tempo);
        if (in) del_fvec(in);
        if (out) del_fvec(out);
    }
};

// Reserving one hop lets push_back fill m_hop without reallocating.
LiveBeatTracker::LiveBeatTracker() : m_a(std::make_unique<Aubio>()) {
    m_hop.reserve(kHop);
}
LiveBeatTracker::~LiveBeatTracker() = default;

void LiveBeatTracker::restart(double seconds) {
    // A fresh aubio state, so the tempo learned before a seek does not shape beats after it.
    m_a = std::make_unique<Aubio>();
    // Dropping the partial hop keeps samples from before the seek out of the next analysis.
    m_hop.clear();
    m_origin = seconds;
}

// `frames` counts stereo pairs, so `stereo` holds 2 * frames floats; samples short of a full hop
// stay in m_hop for the next call.
void LiveBeatTracker::process(const float* stereo, size_t frames, std::vector<double>& beats) {
    if (!m_a->tempo) return;
    for (size_t i = 0; i < frames; ++i) {
        m_hop.push_back(0.5f * (stereo[2 * i] + stereo[2 * i + 1]));
        if (m_hop.size() < kHop) continue;
        std::copy(m_hop.begin(), m_hop.end(), m_a->in->data);
        m_hop.clear();
        aubio_tempo_do(m_a->tempo, m_a->in, m_a->out);
        // out[0] is nonzero when this hop held a beat; aubio counts seconds from the last restart,
        // so restart(30) and a beat at 1.2 s give 31.2.
        if (m_a->out->data[0] != 0) beats.push_back(m_origin + aubio_tempo_get_last_s(m_a->tempo));
    }
}

BeatMapResult computeBeatMap(const QString& path, const std::atomic<bool>* cancel) {
    BeatMapResult r;
    AudioDecoder dec;
    r.error = dec.open(path);
    if (r.error != AudioError::Ok) return r;
    // Stores the flag in r, so the caller can tell a cancelled run from one that found no beats.
    const auto cancelled = [&] {
        r.cancelled = cancel && cancel->load(std::memory_order_relaxed);
        return r.cancelled;
    };
    OnsetEnvelope envelope;
    std::vector<float> block, mono;
    int64_t frames = 0;
    for (;;) {
        if (cancelled()) return r;
        block.clear();
        // Up to 16384 frames per read, interleaved stereo; zero or a negative count ends decoding.
        const int64_t got = dec.read(block, 16384);
        if (got <= 0) break;
        frames += got;
        mono.resize(size_t(got));
        for (int64_t i = 0; i < got; ++i)
            mono[size_t(i)] = 0.5f * (block[size_t(2 * i)] + block[size_t(2 * i + 1)]);
        envelope.push(mono.data(), mono.size());
    }
    // The length comes from the frames actually decoded, not from any duration the file reports.
    r.seconds = double(frames) / AudioDecoder::kRate;
    if (cancelled()) return r;
    const beatmap::Result map =
        beatmap::track(envelope.combined(), envelope.rms(), OnsetEnvelope::kFps, cancel);
    if (map.cancelled) {
        r.cancelled = true;
        return r;
    }
    r.beats = map.beats;
    // On a short track (under about 6 s) there is too little to go on: then the live
    // beats carry the whole track.
    if (double(r.beats.size()) < std::max(4.0, r.seconds * 45.0 / 60.0 / 2.0)) r.beats.clear();
    return r;
}

// `beats` must be sorted ascending, since both bounds are binary searches.
float bpmFromBeats(const std::vector<double>& beats, double from, double to) {
    auto lo = std::lower_bound(beats.begin(), beats.end(), from);
    auto hi = std::upper_bound(beats.begin(), beats.end(), to);
    // Three beats give two gaps, the fewest this accepts.
    if (hi - lo < 3) return 0;
    std::vector<double> gaps;
    for (auto it = lo + 1; it != hi; ++it) gaps.push_back(*it - *(it - 1));
    // A partial sort that puts the middle gap in place; with an even count it takes the upper of
    // the two middle gaps.
    std::nth_element(gaps.begin(), gaps.begin() + ptrdiff_t(gaps.size() / 2), gaps.end());
    const double median = gaps[gaps.size() / 2];
    if (median <= 0) return 0;
    // the mean of the gaps near the median: finer than one gap's frame resolution
    double sum = 0;
    int n = 0;
    for (double g : gaps) {
        // The median itself always passes this 10% test, so n is at least 1 in the division below.
        if (std::fabs(g - median) <= 0.1 * median) {
            sum += g;
            ++n;
        }
    }
    // Gaps 0.5, 0.5, 0.52, 1.0 give a median of 0.52; the three within 0.052 average 0.5067, which
    // is 118.4 BPM. Folding turns 240 into 120 and 30 into 60.
    double bpm = 60.0 / (sum / n);
    while (bpm > 200) bpm /= 2;
    while (bpm < 45) bpm *= 2;
    return float(bpm);
}

void BeatSchedule::reset(double position) {
    m_from = position;
    // Far enough back that the first beat after a reset always passes the kSameBeat test.
    m_lastFired = -1e9;
    m_live.clear();
}

std::vector<double> BeatSchedule::due(double position, double lead) {
    std::vector<double> out;
    const bool useMap = m_mapReady && !m_map.empty();
    const std::vector<double>& src = useMap ? m_map : m_live;
    // Live beats are only known once heard, so they fire at `position`; map beats may fire up to
    // `lead` seconds early.
    const double until = position + (useMap ? lead : 0);
    // Starts strictly after both the reset point and the last beat fired, so a beat is never
    // returned twice; src must be sorted.
    auto it = std::upper_bound(src.begin(), src.end(), std::max(m_from, m_lastFired));
    for (; it != src.end() && *it <= until; ++it) {
        if (*it - m_lastFired < kSameBeat) continue;
        // Set before the lateness test, so a dropped late beat still moves the cursor and is not
        // looked at again.
        m_lastFired = *it;
        // a beat heard long ago (the map arrived late, a stall) is not fired now
        if (*it < position - kLate) continue;
        out.push_back(*it);
    }
    return out;
}

float BeatSchedule::bpmAt(double position) const {
    // The map is known ahead, so it uses 4 s on each side; live beats exist only up to now, so
    // they use the last 8 s.
    if (m_mapReady && !m_map.empty()) return bpmFromBeats(m_map, position - 4, position + 4);
    return bpmFromBeats(m_live, position - 8, position);
}

void BpmReporter::configure(double period, float lo, float hi) {
    // A period of zero or less falls back to 4 s.
    m_period = period > 0 ? period : 4;
    m_lo = lo;
    m_hi = hi;
}

void BpmReporter::restart(double position) {
    m_last = position;
    m_reported = false;
}

std::optional<float> BpmReporter::due(double position, const BeatSchedule& schedule) {
    // before the first report, look once per 250 ms; then once per period
    if (position - m_last < (m_reported ? m_period : 0.25)) return std::nullopt;
    float bpm = schedule.bpmAt(position);
    // Until the first report, an unknown tempo just restarts the 250 ms wait; after that, an
    // unknown tempo still uses up the period.
    if (!m_reported && bpm <= 0) {
        m_last = position;
        return std::nullopt;
    }
    m_last = position;
    m_reported = true;
    if (bpm <= 0) return std::nullopt;
    while (bpm > m_hi && bpm / 2 >= m_lo) bpm /= 2;
    while (bpm < m_lo && bpm * 2 <= m_hi) bpm *= 2;
    // With lo 60 and hi 130, a tempo of 140 is halved to 70 and 50 is doubled to 100. Folding
    // stops where the next step would leave the range.
    return bpm;
}
