/*
 * Runs qm-dsp's whole-track beat tracking on a decoded file. The decoded stereo is mixed to mono,
 * then 1024-sample windows stepped by 512 each yield one onset value. TempoTrackV2 turns that
 * onset curve into a beat period and then into beats.
 */
#include "qmdsptracker.h"

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include "music/audiodecoder.h"

std::vector<double> qmDspBeats(const QString& path) {
    constexpr unsigned kHop = 512, kWindow = 1024;
    AudioDecoder dec;
    if (dec.open(path) != AudioError::Ok) return {};
    DFConfig cfg{};
    cfg.stepSize = kHop;
    cfg.frameLength = kWindow;
    cfg.DFType = DF_COMPLEXSD;
    cfg.dbRise = 3;
    cfg.adaptiveWhitening = false;
    cfg.whiteningRelaxCoeff = -1;
    cfg.whiteningFloor = -1;
    DetectionFunction df(cfg);
    std::vector<double> onset, mono;
    std::vector<float> block;
    for (;;) {
        block.clear();
        const int64_t got = dec.read(block, 64 * kHop);
        if (got <= 0) break;
        // The block is interleaved stereo and got counts frames, so frame i is block[2i] and
        // block[2i+1].
        for (int64_t i = 0; i < got; ++i) mono.push_back(0.5 * (block[2 * i] + block[2 * i + 1]));
        size_t used = 0;
        while (mono.size() - used >= kWindow) {
            onset.push_back(df.processTimeDomain(mono.data() + used));
            used += kHop;
        }
        // Samples not yet consumed are kept, so windows can span read blocks.
        mono.erase(mono.begin(), mono.begin() + ptrdiff_t(used));
    }
    while (!onset.empty() && onset.back() <= 0) onset.pop_back();
    if (onset.size() < 8) return {};
    TempoTrackV2 tt(AudioDecoder::kRate, kHop);
    std::vector<double> period(onset.size(), 0.0), tempi, beats;
    tt.calculateBeatPeriod(onset, period, tempi);
    tt.calculateBeats(onset, period, beats);
    std::vector<double> out;
    // Beats come as onset-frame indices. For example, frame 100 is at 51200 / kRate seconds.
    for (double b : beats) out.push_back(b * kHop / AudioDecoder::kRate);
    return out;
}
