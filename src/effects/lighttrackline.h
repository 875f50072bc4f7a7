#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "effects/effectdraw.h"

// One line of a light track: 19 fields separated by ";" that name the lights
// and groups to address, their order and pauses, the state to send, how often
// the line repeats and how long to wait before the next line.
namespace lighttrack {

constexpr int kFieldCount = 19;
// The hue fields are in degrees; the bridge's scale is 182 times larger.
constexpr int kHueFactor = 182;

// Splits at ";" and at blanks (any character up to the space); blanks next to
// a ";" belong to it, so "a ; b" is two fields and "a;;b" three. A field that
// starts with a double quote runs to the closing one ("" inside is one quote)
// and may hold both.
QStringList splitFields(const QString& line);
// Field `n` (0-based) trimmed as an integer; -1 when missing, empty or not one.
int fieldInt(const QStringList& fields, int n);
// "[1,2,3]" as its numbers; "[]" or nothing gives none; an entry that is not a
// number gives -1 (it is still addressed).
QList<int> parseList(const QString& text);

// What the player reads from a line (field numbers of the format in brackets).
// -1 means absent. Values a short line does not reach keep what the previous
// line of the run left in them.
struct LineValues {
    QList<int> lights;                     // (1)
    int nextBulbIn = -1;                   // (2) ms
    QList<int> groups;                     // (3)
    int nextGroupIn = -1;                  // (4) ms
    QString order = QStringLiteral("bg");  // (5) "bg": lights first, "gb": groups first
    QString onoff;                         // (6) "true", "false" or anything else
    int hueMin = -1, hueMax = -1;          // (7, 8) degrees
    int satMin = -1, satMax = -1;          // (9, 10)
    int briMin = -1, briMax = -1;          // (11, 12)
    int ttmMin = -1, ttmMax = -1;          // (13, 14) tenths of a second
    QString alert;                         // (15)
    QString effect;                        // (16)
    int repeat = -1;                       // (17)
    int repeatIn = -1;                     // (18) ms
    int nextLineIn = -1;                   // (19) ms
};

// The smallest pauses the player keeps.
constexpr int kMinBulbPause = 100;
constexpr int kMinGroupPause = 1000;
constexpr int kMinRepeatPause = 100;
constexpr int kMinLinePause = 100;

enum class LineKind {
    Skip,       // blank, or starting with ";": passed over without a pause
    EndOfPass,  // "infinity" in any letter case
    Play,
};
LineKind classify(const QString& line);

// Resets what every line starts with (pauses, repeat, order), reads the fields
// of `line` (lowered first) in order into `v` up to the first missing text
// field, then applies the defaults. Returns false when the line was cut short.
bool readLine(const QString& line, LineValues& v);

// The state body for one light or group, keys in the order on, hue, sat, bri,
// transitiontime, alert, effect; random ranges are drawn anew on every call.
// "{}" when there is nothing to send but the transition time. A line that
// switches off sends only "on":false and the transition time.
QString buildBody(const LineValues& v, const RandomRange& random);

// What "Add row" writes: the page's controls as plain values.
struct RowInput {
    struct Range {
        bool include = true;
        bool randomize = true;
        int min = 0;
        int max = 0;
    };
    QList<int> lights;
    int nextBulbIn = 150;
    QList<int> groups;
    int nextGroupIn = 1000;
    bool groupsFirst = false;
    bool on = true;
    Range hue{true, true, 0, 360};
    Range sat{true, true, 0, 254};
    Range bri{true, true, 0, 254};
    Range ttm{true, true, 4, 4};
    bool breatheOnce = false;
    bool breathe30 = false;
    bool colorLoop = false;
    int repeat = 0;
    int repeatIn = 100;
    int nextLineIn = 150;
};
QString composeLine(const RowInput& in);

}  // namespace lighttrack
