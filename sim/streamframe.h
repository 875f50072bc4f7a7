#pragma once
// The entertainment stream's message as a bridge reads it: "HueStream", version
// 1.0, a sequence number, the colour space, then 9 bytes per light.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct StreamLight {
    int id = 0;               // the light id, 16 bits big-endian on the wire
    std::uint16_t value[3]{}; // RGB, or x, y and brightness, each 0..65535
};

struct StreamFrame {
    int versionMajor = 0;
    int versionMinor = 0;
    int sequence = 0;
    bool xy = false; // colour space: false RGB, true XY with brightness
    std::vector<StreamLight> lights;
};

// A bridge takes at most this many lights in one message.
inline constexpr std::size_t kMaxStreamLights = 20;
inline constexpr std::size_t kStreamHeaderBytes = 16;
inline constexpr std::size_t kStreamLightBytes = 9;

// Reads one message; false with *error set for anything that is not a whole
// message of version 1.0 (a trailing part of a light, an unknown colour space or
// light type, too many lights).
bool decodeStreamFrame(const std::uint8_t *data, std::size_t size, StreamFrame &frame, std::string *error);

} // namespace sim
