/*
 * Turns one decrypted entertainment datagram into a StreamFrame. It checks the 16-byte header's
 * leading text, version 1.0 and colour space, then slices the rest into 9-byte light records. The
 * first rule broken stops decoding and, when an error pointer is given, leaves its reason there.
 */
#include "streamframe.h"

#include <cstring>

namespace sim {

bool decodeStreamFrame(const std::uint8_t *data, std::size_t size, StreamFrame &frame, std::string *error)
{
    auto fail = [error](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    // Reset up front so a reused frame never keeps lights of an earlier message; a failure
    // part-way leaves only the fields read so far.
    frame = StreamFrame();
    if (size < kStreamHeaderBytes)
        return fail("message of " + std::to_string(size) + " bytes is shorter than its header");
    if (std::memcmp(data, "HueStream", 9) != 0)
        return fail("message does not start with HueStream");
    frame.versionMajor = data[9];
    frame.versionMinor = data[10];
    if (frame.versionMajor != 1 || frame.versionMinor != 0)
        return fail("unknown version " + std::to_string(frame.versionMajor) + "." + std::to_string(frame.versionMinor));
    frame.sequence = data[11];
    // data[12], data[13]: reserved
    if (data[14] > 1)
        return fail("unknown colour space " + std::to_string(data[14]));
    frame.xy = data[14] == 1;
    // data[15]: reserved
    const std::size_t body = size - kStreamHeaderBytes;
    // Example: a 34-byte message leaves 18 body bytes, which is two lights; 35 bytes leaves 19 and
    // is refused.
    if (body % kStreamLightBytes != 0)
        return fail("light part of " + std::to_string(body) + " bytes is not a whole number of lights");
    const std::size_t n = body / kStreamLightBytes;
    if (n > kMaxStreamLights)
        return fail(std::to_string(n) + " lights in one message; at most " + std::to_string(kMaxStreamLights));
    frame.lights.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t *p = data + kStreamHeaderBytes + i * kStreamLightBytes;
        if (p[0] != 0)
            return fail("unknown device type " + std::to_string(p[0]));
        StreamLight l;
        // Ids and channel values are big-endian; bytes 0x01 0x02 give id 258.
        l.id = (p[1] << 8) | p[2];
        for (int c = 0; c < 3; ++c)
            l.value[c] = std::uint16_t((p[3 + 2 * c] << 8) | p[4 + 2 * c]);
        frame.lights.push_back(l);
    }
    return true;
}

} // namespace sim
