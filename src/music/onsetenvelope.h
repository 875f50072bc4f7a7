#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// How much new sound starts at each moment of a track: the onset envelope the beat
// map is built from. Log-compressed spectral flux, measured in four frequency regions
// (bass, low mid, high mid, treble) that are each scaled to the same spread before
// they are added, so a loud bass line does not drown the snare and the hats do not
// drown the kick. 100 frames a second; frame i stands for the audio around i / 100 s.
class OnsetEnvelope {
public:
    static constexpr int kRate = 44100;
    static constexpr int kHop = 441;  // 10 ms
    static constexpr double kFps = double(kRate) / kHop;
    static constexpr int kRegions = 4;

    OnsetEnvelope();
    ~OnsetEnvelope();
    OnsetEnvelope(const OnsetEnvelope&) = delete;
    OnsetEnvelope& operator=(const OnsetEnvelope&) = delete;

    // Feeds mono samples at 44100 Hz (any block size).
    void push(const float* mono, size_t n);
    // The envelope of everything pushed: each region's flux scaled to unit spread,
    // summed. `weights` (kRegions values, or empty for equal) weigh the regions.
    std::vector<float> combined(const std::vector<float>& weights = {}) const;
    // Loudness (RMS) per frame, for finding where the music starts and ends.
    const std::vector<float>& rms() const { return m_rms; }
    size_t frames() const { return m_rms.size(); }

private:
    void frame();

    struct Fft;
    std::unique_ptr<Fft> m_fft;
    std::vector<float> m_window;
    std::vector<float> m_buffer;  // samples not yet past the last frame
    std::vector<int> m_bandOfBin;
    std::vector<int> m_regionOfBand;
    std::vector<float> m_bands, m_prev1, m_prev2;
    std::vector<float> m_flux[kRegions];
    std::vector<float> m_rms;
};
