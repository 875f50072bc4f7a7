#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

// One light's colour in a stream message: red, green and blue, 0..65535 each.
struct StreamColour {
    int lightId = 0;
    std::uint16_t r = 0;
    std::uint16_t g = 0;
    std::uint16_t b = 0;
    bool operator==(const StreamColour&) const = default;
};

// The entertainment stream's message: "HueStream", version 1.0, a sequence number,
// two reserved bytes, the colour space (RGB), a reserved byte, then 9 bytes per
// light (type 0, the light id and the three values, all big-endian).
namespace StreamMessage {

// A bridge takes at most this many lights in one message.
constexpr int kMaxLights = 10;
constexpr int kHeaderBytes = 16;
constexpr int kLightBytes = 9;

// Lights beyond kMaxLights and ids outside 0..65535 are left out.
QByteArray encode(std::uint8_t sequence, const std::vector<StreamColour>& lights);

}  // namespace StreamMessage
