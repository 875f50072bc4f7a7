/*
 * Builds one stream datagram: the 9-byte name, a 7-byte header with the sequence number, then one
 * 9-byte record per accepted light, so n lights give 16 + 9n bytes, and 10 lights give 106.
 */
#include "stream/streammessage.h"

namespace StreamMessage {

QByteArray encode(std::uint8_t sequence, const std::vector<StreamColour>& lights) {
    QByteArray m("HueStream", 9);
    const char header[] = {1, 0, char(sequence), 0, 0, 0 /* RGB */, 0};
    m.append(header, sizeof header);
    int n = 0;
    for (const StreamColour& c : lights) {
        if (n == kMaxLights) break;
        // A skipped id does not use up one of the kMaxLights places.
        if (c.lightId < 0 || c.lightId > 0xFFFF) continue;
        // Each value is split high byte first.
        const char light[kLightBytes] = {0,
                                         char(c.lightId >> 8),
                                         char(c.lightId & 0xFF),
                                         char(c.r >> 8),
                                         char(c.r & 0xFF),
                                         char(c.g >> 8),
                                         char(c.g & 0xFF),
                                         char(c.b >> 8),
                                         char(c.b & 0xFF)};
        m.append(light, kLightBytes);
        ++n;
    }
    return m;
}

}  // namespace StreamMessage
