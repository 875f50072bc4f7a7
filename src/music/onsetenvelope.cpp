#include "music/onsetenvelope.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
constexpr int kFrame = 2048;  // 46 ms: fine enough in time, and the bass still resolves
constexpr int kBins = kFrame / 2 + 1;
constexpr double kPi = 3.14159265358979323846;
// Bands a third of an octave wide (or one bin, where bins are wider) from 30 Hz up.
constexpr double kLowest = 30, kHighest = 16000, kBandsPerOctave = 3;
// Upper edges of the four regions.
constexpr double kRegionTop[OnsetEnvelope::kRegions] = {150, 600, 3000, 1e9};
// log(1 + kCompress * magnitude): close to the ear's loudness, and a quiet passage
// gives as much flux per doubling as a loud one.
constexpr float kCompress = 1000.0f / kFrame;
}  // namespace

struct OnsetEnvelope::Fft {
    AVTXContext* ctx = nullptr;
    av_tx_fn fn = nullptr;
    float* in = nullptr;
    AVComplexFloat* out = nullptr;
    Fft() {
        const float scale = 1.0f;
        if (av_tx_init(&ctx, &fn, AV_TX_FLOAT_RDFT, 0, kFrame, &scale, 0) < 0)
            throw std::runtime_error("no FFT");
        in = static_cast<float*>(av_malloc(sizeof(float) * (kFrame + 2)));
        out = static_cast<AVComplexFloat*>(av_malloc(sizeof(AVComplexFloat) * kBins));
    }
    ~Fft() {
        av_tx_uninit(&ctx);
        av_free(in);
        av_free(out);
    }
};

OnsetEnvelope::OnsetEnvelope() : m_fft(std::make_unique<Fft>()) {
    m_window.resize(kFrame);
    for (int i = 0; i < kFrame; ++i)
        m_window[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * kPi * i / kFrame));
    // bin -> band: log-spaced bands, at least one bin wide
    const double binHz = double(kRate) / kFrame;
    m_bandOfBin.assign(kBins, -1);
    int band = -1;
    double top = 0;
    for (int b = 1; b < kBins; ++b) {
        const double hz = b * binHz;
        if (hz < kLowest || hz > kHighest) continue;
        if (band < 0 || hz >= top) {
            ++band;
            top = std::max(hz * std::pow(2.0, 1.0 / kBandsPerOctave), hz + binHz);
            int region = 0;
            while (region + 1 < kRegions && hz >= kRegionTop[region]) ++region;
            m_regionOfBand.push_back(region);
        }
        m_bandOfBin[size_t(b)] = band;
    }
    m_bands.assign(m_regionOfBand.size(), 0);
    m_prev1 = m_prev2 = m_bands;
    // the first frame is centred on sample 0
    m_buffer.assign(kFrame / 2, 0.0f);
}

OnsetEnvelope::~OnsetEnvelope() = default;

void OnsetEnvelope::push(const float* mono, size_t n) {
    m_buffer.insert(m_buffer.end(), mono, mono + n);
    size_t used = 0;
    while (m_buffer.size() - used >= size_t(kFrame)) {
        std::copy(m_buffer.begin() + ptrdiff_t(used), m_buffer.begin() + ptrdiff_t(used) + kFrame,
                  m_fft->in);
        frame();
        used += kHop;
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + ptrdiff_t(used));
}

void OnsetEnvelope::frame() {
    float* in = m_fft->in;
    double energy = 0;
    // the RMS of the hop at the frame's centre
    for (int i = (kFrame - kHop) / 2; i < (kFrame + kHop) / 2; ++i) energy += double(in[i]) * in[i];
    m_rms.push_back(float(std::sqrt(energy / kHop)));
    for (int i = 0; i < kFrame; ++i) in[i] *= m_window[size_t(i)];
    m_fft->fn(m_fft->ctx, m_fft->out, in, sizeof(AVComplexFloat));
    std::fill(m_bands.begin(), m_bands.end(), 0.0f);
    for (int b = 0; b < kBins; ++b) {
        const int band = m_bandOfBin[size_t(b)];
        if (band < 0) continue;
        const AVComplexFloat c = m_fft->out[b];
        m_bands[size_t(band)] += std::sqrt(c.re * c.re + c.im * c.im);
    }
    float flux[kRegions] = {};
    for (size_t band = 0; band < m_bands.size(); ++band) {
        const float now = std::log1p(kCompress * m_bands[band]);
        // against two frames back (20 ms): soft attacks rise over more than one frame
        flux[m_regionOfBand[band]] += std::max(0.0f, now - m_prev2[band]);
        m_prev2[band] = m_prev1[band];
        m_prev1[band] = now;
    }
    for (int r = 0; r < kRegions; ++r) m_flux[r].push_back(flux[r]);
}

std::vector<float> OnsetEnvelope::combined(const std::vector<float>& weights) const {
    std::vector<float> out(frames(), 0.0f);
    for (int r = 0; r < kRegions; ++r) {
        const std::vector<float>& f = m_flux[r];
        double sum = 0, sq = 0;
        for (float v : f) {
            sum += v;
            sq += double(v) * v;
        }
        const double n = std::max<double>(1, double(f.size()));
        const double sd = std::sqrt(std::max(0.0, sq / n - (sum / n) * (sum / n)));
        if (sd <= 1e-9) continue;  // a silent region adds nothing
        const float w = float((weights.size() == kRegions ? weights[size_t(r)] : 1.0f) / sd);
        for (size_t i = 0; i < f.size(); ++i) out[i] += w * f[i];
    }
    return out;
}
