#pragma once

#include <QString>

// A light the beat lighting can drive: it knows its number and sends a state body
// through its own bridge.
class MusicLight {
public:
    virtual ~MusicLight() = default;
    virtual int musicLightNumber() const = 0;
    // PUT `body` to the light's state on its bridge, `delayMs` from now (0: at once);
    // fire and forget.
    virtual void sendMusicState(const QString& body, int delayMs) = 0;
    // Drops every state still waiting for its moment (the music stopped).
    virtual void cancelHeldMusicStates() = 0;
    // The bridge's recent request round trip, ms (0: not known yet).
    virtual int bridgeRoundTripMs() const = 0;
};
