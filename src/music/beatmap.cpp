#include "music/beatmap.h"

#include <algorithm>
#include <cmath>

namespace beatmap {
namespace {

// Tempo states: 40 to 240 BPM, 48 a octave (1.5 % apart).
constexpr double kMinBpm = 40, kMaxBpm = 240, kStatesPerOctave = 48;
// The tempo prior: log-normal around 120 BPM, one octave wide. Broad on purpose: it
// breaks near-ties between octaves the envelope itself cannot tell apart.
constexpr double kPriorBpm = 120, kPriorOctaves = 1.0;
// Evidence windows: 8 s of envelope, one every second.
constexpr double kWindowSeconds = 8, kStepSeconds = 1;
// The path's cost of a tempo change, per octave and in log-evidence: the same for one
// step as for a slow drift, and a quarter octave costs three seconds of doubtful
// evidence. At most half an octave from one second to the next.
constexpr double kChangeCost = 12;
constexpr int kMaxStep = int(kStatesPerOctave / 2);
// The bar level's share of the evidence: enough to hold a half-time groove at 180 BPM on
// its beat, little enough that a slow groove's half-bar does not pull it to twice its tempo.
// (Bars longer than the autocorrelation's reach, of tempi under 80 BPM, add nothing; their
// prior is negligible there anyway.)
constexpr double kBarWeight = 0.1;
// Beat spacing: a beat this far off the path's period costs kTightness * log(ratio)^2
// (in units of the envelope's spread).
constexpr double kTightness = 400;

bool stopped(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The envelope less its moving average over about a second, in units of its spread.
std::vector<float> detrend(const std::vector<float>& x, double fps) {
    const size_t n = x.size();
    const size_t half = size_t(fps / 2);
    std::vector<double> prefix(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + x[i];
    std::vector<float> out(n);
    double sq = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t lo = i > half ? i - half : 0, hi = std::min(n, i + half + 1);
        out[i] = float(x[i] - (prefix[hi] - prefix[lo]) / double(hi - lo));
        sq += double(out[i]) * out[i];
    }
    const double sd = std::sqrt(sq / std::max<double>(1, double(n)));
    if (sd > 0)
        for (float& v : out) v = float(v / sd);
    return out;
}

struct Grid {
    double fps = 100;
    std::vector<double> bpm, lag, prior;
};

Grid makeGrid(double fps) {
    Grid g;
    g.fps = fps;
    const int states = int(std::lround(std::log2(kMaxBpm / kMinBpm) * kStatesPerOctave)) + 1;
    for (int s = 0; s < states; ++s) {
        const double bpm = kMinBpm * std::pow(2.0, s / kStatesPerOctave);
        const double octaves = std::log2(bpm / kPriorBpm) / kPriorOctaves;
        g.bpm.push_back(bpm);
        g.lag.push_back(60.0 * fps / bpm);
        g.prior.push_back(std::exp(-0.5 * octaves * octaves));
    }
    return g;
}

// The autocorrelation at a fractional lag.
double at(const std::vector<double>& acf, double lag) {
    const size_t i = size_t(lag);
    if (i + 1 >= acf.size()) return 0;
    const double f = lag - double(i);
    return acf[i] * (1 - f) + acf[i + 1] * f;
}

// The evidence for each tempo in one window, at three metrical levels: the envelope's
// autocorrelation at the beat period weighed by the prior of the tempo, plus half of
// that at twice the period weighed by the prior of half the tempo, plus a tenth of that
// at four times the period (the bar of a four-beat metre). A beat twice as fast as the
// accents wins when the beats between the accents are really there, and loses when they
// are only a light subdivision; a fast beat whose kick and snare fall on every other
// beat (half-time feel) keeps it through its bar; the prior settles what the envelope
// leaves open.
std::vector<double> evidence(const std::vector<float>& o, size_t from, size_t length,
                             const Grid& g) {
    const size_t maxLag = std::min(length - 1, size_t(std::ceil(2 * g.lag.front())) + 2);
    std::vector<double> acf(maxLag + 1, 0.0);
    const float* a = o.data() + from;
    for (size_t l = 0; l <= maxLag; ++l) {
        double s = 0;
        for (size_t i = 0; i + l < length; ++i) s += double(a[i]) * a[i + l];
        acf[l] = s / double(length - l);  // unbiased: long lags are not penalised
    }
    std::vector<double> out(g.bpm.size());
    // the periodicity at a lag, weighed by the prior of the tempo it is the beat of
    const auto weighed = [&](double lag) {
        const double octaves = std::log2(60.0 * g.fps / lag / kPriorBpm) / kPriorOctaves;
        return std::max(0.0, at(acf, lag)) * std::exp(-0.5 * octaves * octaves);
    };
    for (size_t s = 0; s < g.bpm.size(); ++s) {
        const double l = g.lag[s];
        out[s] = weighed(l) + 0.5 * weighed(2 * l) +
                 0.25 * (weighed(2 * l - 1) + weighed(2 * l + 1)) + kBarWeight * weighed(4 * l);
    }
    return out;
}

// The most likely smooth tempo path through the windows' evidence (Viterbi); empty
// when cancelled.
std::vector<int> tempoPath(const std::vector<std::vector<double>>& ev, size_t states,
                           const std::atomic<bool>* cancel) {
    const size_t n = ev.size();
    std::vector<std::vector<int>> from(n, std::vector<int>(states, 0));
    std::vector<double> score(states, 0.0), next(states);
    double top = 0;
    const auto emission = [&](size_t w, size_t s) {
        if (top <= 0) return 0.0;  // silence: no evidence either way
        return std::log(ev[w][s] / top + 0.01);
    };
    top = *std::max_element(ev[0].begin(), ev[0].end());
    for (size_t s = 0; s < states; ++s) score[s] = emission(0, s);
    for (size_t w = 1; w < n; ++w) {
        if ((w & 0xFF) == 0 && stopped(cancel)) return {};
        top = *std::max_element(ev[w].begin(), ev[w].end());
        for (size_t s = 0; s < states; ++s) {
            double best = -1e300;
            int arg = int(s);
            const int lo = std::max(0, int(s) - kMaxStep);
            const int hi = std::min(int(states) - 1, int(s) + kMaxStep);
            for (int p = lo; p <= hi; ++p) {
                const double d = (int(s) - p) / kStatesPerOctave;
                const double v = score[size_t(p)] - kChangeCost * std::fabs(d);
                if (v > best) {
                    best = v;
                    arg = p;
                }
            }
            next[s] = best + emission(w, s);
            from[w][s] = arg;
        }
        std::swap(score, next);
    }
    std::vector<int> path(n);
    path[n - 1] = int(std::max_element(score.begin(), score.end()) - score.begin());
    for (size_t w = n - 1; w > 0; --w) path[w - 1] = from[w][size_t(path[w])];
    return path;
}

// Where there is sound: from the first to the last frame within 40 dB of the track's
// loud parts (its 95th percentile), so a fade or a tail of dither carries no beats.
std::pair<size_t, size_t> activeSpan(const std::vector<float>& rms) {
    if (rms.empty()) return {0, 0};
    std::vector<float> sorted = rms;
    const auto p95 = sorted.begin() + ptrdiff_t(sorted.size() * 95 / 100);
    std::nth_element(sorted.begin(), p95, sorted.end());
    const float floor = std::max(1e-4f, 0.01f * *p95);
    size_t first = 0, last = rms.size();
    while (first < rms.size() && rms[first] <= floor) ++first;
    while (last > first && rms[last - 1] <= floor) --last;
    return {first, last};
}

// Swing puts the off-beat eighth two thirds into the beat, never one third: beats that
// are followed by a strong onset a third of a beat later, and not by one two thirds
// later, sit on the swung eighth; the beat is that third later. Checked over every
// stretch of kSwingBeats beats, so a track that swings in parts is mended in those.
constexpr size_t kSwingBeats = 16;
constexpr double kSwingRatio = 1.5;

double peakAround(const std::vector<float>& o, double frame) {
    const long c = std::lround(frame);
    double best = 0;
    for (long i = c - 2; i <= c + 2; ++i)
        if (i >= 0 && size_t(i) < o.size()) best = std::max(best, double(o[size_t(i)]));
    return best;
}

void mendSwing(const std::vector<float>& o, std::vector<double>& frames) {
    for (size_t from = 0; from + 2 < frames.size(); from += kSwingBeats) {
        const size_t to = std::min(frames.size() - 1, from + kSwingBeats);
        double third = 0, twoThirds = 0, on0 = 0;
        for (size_t i = from; i < to; ++i) {
            const double gap = frames[i + 1] - frames[i];
            on0 += peakAround(o, frames[i]);
            third += peakAround(o, frames[i] + gap / 3);
            twoThirds += peakAround(o, frames[i] + 2 * gap / 3);
        }
        if (third > kSwingRatio * twoThirds && third > 0.5 * on0) {
            for (size_t i = from; i < to; ++i) frames[i] += (frames[i + 1] - frames[i]) / 3;
            if (to == frames.size() - 1) frames[to] += (frames[to] - frames[to - 1]) / 3;
        }
    }
}

}  // namespace

Result track(const std::vector<float>& strength, const std::vector<float>& rms, double fps,
             const std::atomic<bool>* cancel) {
    Result r;
    const size_t n = strength.size();
    const Grid g = makeGrid(fps);
    const size_t window = size_t(kWindowSeconds * fps), step = size_t(kStepSeconds * fps);
    if (n < 2 * size_t(g.lag.front()) + 2) return r;

    const std::vector<float> o = detrend(strength, fps);
    // 1. evidence per second
    std::vector<std::vector<double>> ev;
    for (size_t centre = 0; centre < n; centre += step) {
        if (stopped(cancel)) {
            r.cancelled = true;
            return r;
        }
        const size_t from =
            centre > window / 2 ? std::min(centre - window / 2, n > window ? n - window : 0) : 0;
        ev.push_back(evidence(o, from, std::min(window, n - from), g));
    }
    // 2. the tempo path, as a period (frames) for every frame
    const std::vector<int> path = tempoPath(ev, g.bpm.size(), cancel);
    if (path.empty()) {
        r.cancelled = true;
        return r;
    }
    for (int s : path) r.tempo.push_back(g.bpm[size_t(s)]);
    std::vector<double> period(n);
    for (size_t i = 0; i < n; ++i) {
        // between two seconds' tempi, in the log domain
        const double x = double(i) / double(step);
        const size_t a = std::min(path.size() - 1, size_t(x));
        const size_t b = std::min(path.size() - 1, a + 1);
        const double f = std::min(1.0, x - double(a));
        period[i] = std::exp(std::log(g.lag[size_t(path[a])]) * (1 - f) +
                             std::log(g.lag[size_t(path[b])]) * f);
    }

    // 3. beats by dynamic programming over the envelope
    std::vector<double> score(n), cum(n);
    std::vector<long> prev(n, -1);
    for (size_t i = 0; i < n; ++i) score[i] = o[i];
    for (size_t i = 0; i < n; ++i) {
        if ((i & 0xFFF) == 0 && stopped(cancel)) {
            r.cancelled = true;
            return r;
        }
        const double p = period[i];
        const long lo = long(i) - long(std::lround(2 * p)), hi = long(i) - long(std::lround(p / 2));
        double best = 0;  // a first beat needs no predecessor
        for (long m = std::max(0L, lo); m <= hi; ++m) {
            const double d = std::log(double(long(i) - m) / p);
            const double v = cum[size_t(m)] - kTightness * d * d;
            if (v > best) {
                best = v;
                prev[i] = m;
            }
        }
        cum[i] = score[i] + best;
    }
    const auto [first, last] = activeSpan(rms);
    if (last <= first) return r;
    // the last beat: the best-scoring frame within the last period of sound
    const size_t tailFrom = size_t(std::max(double(first), double(last) - period[last - 1]));
    size_t end = tailFrom;
    for (size_t i = tailFrom; i < last; ++i)
        if (cum[i] > cum[end]) end = i;
    std::vector<double> frames;
    for (long i = long(end); i >= 0; i = prev[size_t(i)]) frames.push_back(double(i));
    std::reverse(frames.begin(), frames.end());
    mendSwing(o, frames);
    const double lead = 0.5 * period[first];
    for (double f : frames)
        if (f + lead >= double(first) && f < double(last)) r.beats.push_back(f / fps);
    return r;
}

}  // namespace beatmap
