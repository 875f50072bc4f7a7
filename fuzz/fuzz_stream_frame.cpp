// The simulated bridge's reader of entertainment stream messages, on any datagram;
// and Lumora's writer against it: what Lumora writes reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/streamframe.h"
#include "stream/streammessage.h"

// Any bytes as a datagram: an accepted frame must be the header plus a whole number of light
// records, within the light limit, and a refused one must carry an error text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::StreamFrame frame;
    std::string error;
    if (sim::decodeStreamFrame(data, size, frame, &error)) {
        if (size != sim::kStreamHeaderBytes + frame.lights.size() * sim::kStreamLightBytes)
            __builtin_trap();
        if (frame.lights.size() > sim::kMaxStreamLights) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }

    // The input as colours of up to 12 lights (the writer keeps the first 10).
    std::vector<StreamColour> colours;
    // The first byte serves as the sequence number; each following 8 bytes give a big-endian
    // 16-bit light id, red, green and blue. For example, 10 bytes give one colour from bytes 1 to
    // 8, and the last byte is ignored.
    for (std::size_t at = 1; at + 8 <= size && colours.size() < 12; at += 8) {
        StreamColour c;
        c.lightId = int(data[at]) << 8 | data[at + 1];
        c.r = std::uint16_t(data[at + 2] << 8 | data[at + 3]);
        c.g = std::uint16_t(data[at + 4] << 8 | data[at + 5]);
        c.b = std::uint16_t(data[at + 6] << 8 | data[at + 7]);
        colours.push_back(c);
    }
    const std::uint8_t sequence = size > 0 ? data[0] : 0;
    const QByteArray m = StreamMessage::encode(sequence, colours);
    sim::StreamFrame back;
    if (!sim::decodeStreamFrame(reinterpret_cast<const std::uint8_t*>(m.constData()),
                                std::size_t(m.size()), back, &error))
        __builtin_trap();
    // Only the first kMaxLights colours are written, so with 12 read only that many come back, in
    // the same order, with the sequence, id and channels unchanged and the xy flag clear.
    const std::size_t kept = std::min<std::size_t>(colours.size(), StreamMessage::kMaxLights);
    if (back.sequence != sequence || back.xy || back.lights.size() != kept) __builtin_trap();
    for (std::size_t i = 0; i < kept; ++i) {
        const sim::StreamLight& l = back.lights[i];
        if (l.id != colours[i].lightId || l.value[0] != colours[i].r ||
            l.value[1] != colours[i].g || l.value[2] != colours[i].b)
            __builtin_trap();
    }
    return 0;
}
