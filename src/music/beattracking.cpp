#include "music/beattracking.h"

#include <aubio/aubio.h>
#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <cmath>

#include "music/audiodecoder.h"

namespace {
constexpr unsigned kHop = 512;
constexpr unsigned kWindow = 1024;
}  // namespace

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
        if (tempo) del_aubio_tempo(tempo);
        if (in) del_fvec(in);
        if (out) del_fvec(out);
    }
};

LiveBeatTracker::LiveBeatTracker() : m_a(std::make_unique<Aubio>()) {
    m_hop.reserve(kHop);
}
LiveBeatTracker::~LiveBeatTracker() = default;

void LiveBeatTracker::restart(double seconds) {
    m_a = std::make_unique<Aubio>();
    m_hop.clear();
    m_origin = seconds;
}

void LiveBeatTracker::process(const float* stereo, size_t frames, std::vector<double>& beats) {
    if (!m_a->tempo) return;
    for (size_t i = 0; i < frames; ++i) {
        m_hop.push_back(0.5f * (stereo[2 * i] + stereo[2 * i + 1]));
        if (m_hop.size() < kHop) continue;
        std::copy(m_hop.begin(), m_hop.end(), m_a->in->data);
        m_hop.clear();
        aubio_tempo_do(m_a->tempo, m_a->in, m_a->out);
        if (m_a->out->data[0] != 0) beats.push_back(m_origin + aubio_tempo_get_last_s(m_a->tempo));
    }
}

namespace {
double peakNear(const std::vector<double>& df, double at) {
    const long lo = std::max(0L, long(std::lround(at)) - 2);
    const long hi = std::min(long(df.size()) - 1, long(std::lround(at)) + 2);
    double peak = 0;
    for (long i = lo; i <= hi; ++i) peak = std::max(peak, df[size_t(i)]);
    return peak;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The tracker favours tempi near 120 BPM and can settle on half of the track's beat:
// on a fast track (174 -> 87), the onsets between its beats are nearly as strong as
// those on them; on a half-time groove (140 played with kick and snare at 70), the
// beat splits in four audible parts (bass and hats on the quarters of the tracker's
// beat) while its eighths hold only the noise floor. Either way the beat is twice as
// fast: put the missing beats back. Beats in df frames.
constexpr double kDoubleRatio = 0.3;
constexpr double kAboveFloor = 1.3;

std::vector<double> doubleIfHalfTempo(const std::vector<double>& df,
                                      const std::vector<double>& beats) {
    if (beats.size() < 8) return beats;
    std::vector<double> gaps, on, mid, quarter, eighth;
    for (size_t i = 1; i < beats.size(); ++i) {
        const double a = beats[i - 1], gap = beats[i] - a;
        gaps.push_back(gap);
        on.push_back(peakNear(df, beats[i]));
        mid.push_back(peakNear(df, a + gap / 2));
        quarter.push_back(std::min(peakNear(df, a + gap / 4), peakNear(df, a + gap * 3 / 4)));
        eighth.push_back(std::min(peakNear(df, a + gap / 8), peakNear(df, a + gap * 3 / 8)));
    }
    const double bpm = 60.0 * AudioDecoder::kRate / kHop / median(gaps);
    const double onLevel = median(on), midLevel = median(mid);
    const double quarterLevel = median(quarter), floorLevel = median(eighth);
    if (bpm >= 100 || onLevel <= 0) return beats;
    const bool strongBetween = midLevel >= kDoubleRatio * onLevel;
    const bool splitInFour =
        floorLevel > 0 && quarterLevel >= kAboveFloor * floorLevel && midLevel >= quarterLevel;
    if (!strongBetween && !splitInFour) return beats;
    std::vector<double> out;
    for (size_t i = 0; i < beats.size(); ++i) {
        if (i > 0) out.push_back((beats[i] + beats[i - 1]) / 2);
        out.push_back(beats[i]);
    }
    return out;
}
}  // namespace

BeatMapResult computeBeatMap(const QString& path, const std::atomic<bool>* cancel) {
    BeatMapResult r;
    AudioDecoder dec;
    r.error = dec.open(path);
    if (r.error != AudioError::Ok) return r;

    DFConfig cfg{};
    cfg.stepSize = kHop;
    cfg.frameLength = kWindow;
    cfg.DFType = DF_COMPLEXSD;
    cfg.dbRise = 3;
    cfg.adaptiveWhitening = false;
    cfg.whiteningRelaxCoeff = -1;
    cfg.whiteningFloor = -1;
    DetectionFunction df(cfg);

    std::vector<double> onset;
    std::vector<double> frame(kWindow, 0.0);
    std::vector<float> block;
    std::vector<double> mono;
    int64_t frames = 0;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            r.cancelled = true;
            return r;
        }
        block.clear();
        const int64_t got = dec.read(block, 64 * kHop);
        if (got <= 0) break;
        frames += got;
        for (int64_t i = 0; i < got; ++i) mono.push_back(0.5 * (block[2 * i] + block[2 * i + 1]));
        size_t used = 0;
        while (mono.size() - used >= kWindow) {
            onset.push_back(df.processTimeDomain(mono.data() + used));
            used += kHop;
        }
        mono.erase(mono.begin(), mono.begin() + ptrdiff_t(used));
    }
    r.seconds = double(frames) / AudioDecoder::kRate;
    // trailing silence carries no beats
    while (!onset.empty() && onset.back() <= 0) onset.pop_back();
    if (onset.size() < 8) return r;

    // the tracker's two passes cannot be interrupted; a freed stream waits for at
    // most one of them (about a second on a three-hour mix)
    const auto cancelled = [&] {
        r.cancelled = cancel && cancel->load(std::memory_order_relaxed);
        return r.cancelled;
    };
    if (cancelled()) return r;
    TempoTrackV2 tt(AudioDecoder::kRate, kHop);
    std::vector<double> beatPeriod(onset.size(), 0.0);
    std::vector<double> tempi;
    tt.calculateBeatPeriod(onset, beatPeriod, tempi);
    if (cancelled()) return r;
    std::vector<double> beats;
    tt.calculateBeats(onset, beatPeriod, beats);
    // beat i of the tracker sits at hop i: measured on click tracks, this puts the
    // beats within about 2 ms of the true onsets
    const double offset = 0;
    beats = doubleIfHalfTempo(onset, beats);
    for (double b : beats) r.beats.push_back(b * kHop / AudioDecoder::kRate + offset);
    // On a short track (under about 6 s) the tracker has too little to go on and finds
    // next to nothing: then the live beats carry the whole track.
    if (double(r.beats.size()) < std::max(4.0, r.seconds * 45.0 / 60.0 / 2.0)) r.beats.clear();
    return r;
}

float bpmFromBeats(const std::vector<double>& beats, double from, double to) {
    auto lo = std::lower_bound(beats.begin(), beats.end(), from);
    auto hi = std::upper_bound(beats.begin(), beats.end(), to);
    if (hi - lo < 3) return 0;
    std::vector<double> gaps;
    for (auto it = lo + 1; it != hi; ++it) gaps.push_back(*it - *(it - 1));
    std::nth_element(gaps.begin(), gaps.begin() + ptrdiff_t(gaps.size() / 2), gaps.end());
    const double median = gaps[gaps.size() / 2];
    if (median <= 0) return 0;
    // the mean of the gaps near the median: finer than one gap's frame resolution
    double sum = 0;
    int n = 0;
    for (double g : gaps) {
        if (std::fabs(g - median) <= 0.1 * median) {
            sum += g;
            ++n;
        }
    }
    double bpm = 60.0 / (sum / n);
    while (bpm > 200) bpm /= 2;
    while (bpm < 45) bpm *= 2;
    return float(bpm);
}

void BeatSchedule::reset(double position) {
    m_from = position;
    m_lastFired = -1e9;
    m_live.clear();
}

std::vector<double> BeatSchedule::due(double position, double lead) {
    std::vector<double> out;
    const bool useMap = m_mapReady && !m_map.empty();
    const std::vector<double>& src = useMap ? m_map : m_live;
    const double until = position + (useMap ? lead : 0);
    auto it = std::upper_bound(src.begin(), src.end(), std::max(m_from, m_lastFired));
    for (; it != src.end() && *it <= until; ++it) {
        if (*it - m_lastFired < kSameBeat) continue;
        m_lastFired = *it;
        // a beat heard long ago (the map arrived late, a stall) is not fired now
        if (*it < position - kLate) continue;
        out.push_back(*it);
    }
    return out;
}

float BeatSchedule::bpmAt(double position) const {
    if (m_mapReady && !m_map.empty()) return bpmFromBeats(m_map, position - 4, position + 4);
    return bpmFromBeats(m_live, position - 8, position);
}

void BpmReporter::configure(double period, float lo, float hi) {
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
    if (!m_reported && bpm <= 0) {
        m_last = position;
        return std::nullopt;
    }
    m_last = position;
    m_reported = true;
    if (bpm <= 0) return std::nullopt;
    while (bpm > m_hi && bpm / 2 >= m_lo) bpm /= 2;
    while (bpm < m_lo && bpm * 2 <= m_hi) bpm *= 2;
    return bpm;
}
