// The audio engine's decoding of a file the user chose. Input: the file's bytes.
#include <QTemporaryFile>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "music/audiodecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QTemporaryFile file;
    if (!file.open()) return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.flush();
    AudioDecoder dec;
    if (dec.open(file.fileName()) != AudioError::Ok) return 0;
    std::vector<float> pcm;
    // at most 20 s of audio per input
    for (int i = 0; i < 200; ++i) {
        const std::size_t before = pcm.size();
        const int64_t got = dec.read(pcm, 4410);
        if (got < 0 || got > 4410) __builtin_trap();
        if (pcm.size() - before != std::size_t(got) * 2) __builtin_trap();
        if (got == 0) break;
    }
    for (float v : pcm)
        if (!std::isfinite(v)) __builtin_trap();
    if (dec.lengthFrames() < 0) __builtin_trap();
    dec.seek(dec.lengthFrames() / 2);
    pcm.clear();
    dec.read(pcm, 4410);
    return 0;
}
