#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <random>

// The fireworks show as a list of steps, drawn in full before it starts: what
// to log, which request to send, how long to wait. The page runs the steps;
// everything the show sends and every random draw is fixed here, so the show
// can be checked without a bridge.

struct FireworkGroup {
    int number = 0;
    QList<int> lights;  // the group's lights in its own order
};

struct FireworkChoices {
    int flareLight = 0;
    int turnOffGroup = 0;
    int turnOnGroup = 0;
    QList<FireworkGroup> stageOne;  // the checked groups, in list order
    FireworkGroup stageTwo;
};

struct FireworkStep {
    enum class Kind {
        Log,   // text: a log line
        Put,   // text: the resource below the bridge's API ("/lights/3/state"); body; delayMs
        Wait,  // waitMs
        Pump,  // let pending window events run (a no-op where waits never block)
    };
    // What a request does for the show; Stop and the end rely on it.
    enum class Role { Plain, FlareOn, FlareOff, TurnOn };

    Kind kind = Kind::Log;
    Role role = Role::Plain;
    QString text;
    QString body;
    int delayMs = 0;  // the delay argument given to the bridge's spacing rule
    int waitMs = 0;
    bool operator==(const FireworkStep&) const = default;
};

struct FireworkPlan {
    QList<FireworkStep> steps;
    // The step Stop jumps to: the log line that announces the turn-on.
    int finale = 0;
};

namespace firework {

inline constexpr int kFlareHue = 7462;
// The flare flash's bodies.
QString flareOnBody();
QString flareOffBody();
QString turnOffBody();
QString turnOnBody();

// The messages for the choices that are missing, in the order they are shown.
QStringList missingChoices(bool flare, bool turnOffGroup, bool stageOneChecked, bool stageTwoGroup,
                           bool turnOnGroup);

// The seven lines logged before a show starts.
QStringList warningLines();

// The lights of a group that take part in selections: the first 19 that a
// selection entry can name.
QList<int> takingPart(const QList<int>& lights);

// The whole show, every random draw taken from `random`.
FireworkPlan plan(const FireworkChoices& choices, std::mt19937& random);

}  // namespace firework
