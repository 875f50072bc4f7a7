#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

#include "effects/effectdraw.h"
#include "effects/lighttrackline.h"

// The lines of a track as the player reads them while it plays. The editor
// may append lines meanwhile ("Add row"); every read and write takes the lock.
class TrackLines {
public:
    explicit TrackLines(QStringList lines = {}) : m_lines(std::move(lines)) {}
    void setLines(const QStringList& lines);
    int count() const;
    // Line `i`; false when there is no such line (any more).
    bool line(int i, QString* out) const;
    // The last line is exactly "infinity": the track starts over after each pass.
    bool repeatsForever() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Plays a light track: line after line, each to its lights and groups in its
// order with its pauses and repeats; a track whose last line is "infinity"
// plays over and over. What it sends and how it waits are given to it, so
// the thread that runs it decides (and tests can watch).
class LightTrackPlayer {
public:
    struct Hooks {
        // One state change of light or group `number`.
        std::function<void(bool group, int number, const QString& body)> send;
        // Waits `ms`, ending early when the player is to stop.
        std::function<void(int ms)> wait;
        std::function<bool()> stopRequested;
        RandomRange random;
    };

    LightTrackPlayer(const TrackLines& lines, Hooks hooks);
    // Plays until the track ends or a stop is requested.
    void run();

private:
    void playPass();
    // The current line, as often as it repeats.
    void playLine();
    // The lights or the groups of the line, one after another.
    void address(const QList<int>& targets, int pauseMs, bool group);
    void wait(int ms);
    bool stopped() const { return m_hooks.stopRequested(); }

    const TrackLines& m_lines;
    Hooks m_hooks;
    lighttrack::LineValues m_values;  // kept from line to line, as the format says
    bool m_waited = false;
};
