#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "music/audioerror.h"

struct AVFrame;

// Decodes an audio file (mp3, mp4/m4a, wav, wma, ogg, flac, ...) with FFmpeg into
// interleaved float stereo at 44100 Hz, the one format the engine works in.
class AudioDecoder {
public:
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;
    // Source sample rates the decoder takes; others are refused as not audio.
    static constexpr int kMinSourceRate = 1000;
    static constexpr int kMaxSourceRate = 768000;
    // The most one decoded frame may resample into (10 s).
    static constexpr int kMaxFrameOut = 10 * kRate;
    // The longest length a file's own claim is believed for (a week); a longer or
    // negative claim counts as none, and the length is what has been decoded.
    static constexpr int64_t kMaxClaimedFrames = int64_t(7) * 24 * 3600 * kRate;

    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    AudioError open(const QString& path);
    // Appends up to `frames` frames to `out`; returns how many. 0: end of stream or error.
    int64_t read(std::vector<float>& out, int64_t frames);
    // Positions at `frame` (exact: decodes forward from the nearest earlier point).
    bool seek(int64_t frame);
    // Length from the container, in frames (an estimate until the end was reached).
    int64_t lengthFrames() const;
    int64_t positionFrames() const { return m_position; }
    bool atEnd() const { return m_eof && m_pending.empty(); }

private:
    bool decodeMore();
    bool matchResampler(const AVFrame* frame);
    int flushResampler();
    void close();

    struct Ffmpeg;
    std::unique_ptr<Ffmpeg> m_ff;
    std::vector<float> m_pending;  // decoded, not yet read
    size_t m_pendingPos = 0;
    int64_t m_position = 0;  // frames handed out (or skipped to) so far
    int64_t m_length = 0;
    bool m_eof = true;
    int64_t m_skip = 0;  // frames still to drop after a seek
};
