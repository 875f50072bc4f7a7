#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "stream/streammessage.h"

// The colours of a stream's lights, drawn frame by frame: each light shows its colour
// at a level that jumps on a beat and fades until the next one. The GUI thread sets
// the beats; the stream's thread renders a frame whenever it sends one.
class StreamScene {
public:
    using Clock = std::chrono::steady_clock;

    // A colour at full level, each part 0..1.
    struct Rgb {
        double r = 0;
        double g = 0;
        double b = 0;
    };
    // hue in degrees, saturation and value 0..1.
    static Rgb fromHsv(double hueDegrees, double saturation, double value);

    // The lights drawn, each with the colour (and level, in the colour) it shows
    // until its first beat.
    void setLights(const std::vector<std::pair<int, Rgb>>& lights);
    std::vector<int> lightIds() const;
    bool empty() const;

    // From `at` on, `lightId` shows `colour` at `peak` (0..1), fading towards `floor`;
    // most of the fade is done after `decayMs`. A beat planned for later waits its turn.
    void flash(int lightId, Rgb colour, double peak, double floor, int decayMs,
               Clock::time_point at);
    // Every light's colour at `t`.
    std::vector<StreamColour> render(Clock::time_point t) const;

private:
    struct Envelope {
        Rgb colour;
        double peak = 1;
        double floor = 1;
        int decayMs = 1;
        Clock::time_point at{};
    };
    struct Light {
        int id = 0;
        Envelope now;
        std::vector<Envelope> planned;  // by time, at most a few
    };
    static double level(const Envelope& e, Clock::time_point t);

    mutable std::mutex m_mutex;
    mutable std::vector<Light> m_lights;
};
