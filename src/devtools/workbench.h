#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the developer tabs' tools produce, apart from the widgets that show it.
namespace workbench {

// "Generate ToL": a light track over lights 1 to 25 in four runs (1-5, 6-10,
// 11-15, 16-25), 50 lines per hue step of 10 degrees from 0 to 360, then
// "infinity". At most two lights of a run are on at once.
QStringList demoLightTrack();

// "Build transmition": a transmitsymbol body with the workbench's head and
// `slot` on every box number in `boxes`.
QString transmission(int slot, const QList<int>& boxes, int durationMs);

// "Transmit Symbol" plays slot 1 on lights 1 to 12.
inline constexpr char kTransmitSelection[] =
    "010113010101020103010401050106010701080109010A010B010C";
inline constexpr int kTransmitLights = 12;

// One control as the control-text generator and the dump see it.
struct ControlInfo {
    enum class Kind { Label, Edit, Button, CheckBox, TrackBar, NumberBox, ListBox, Other };
    QString name;
    QString className;
    Kind kind = Kind::Other;
    double x = 0, y = 0, width = 0, height = 0;
    QString text;
    double min = 0, max = 0, value = 0;
    bool checked = false;
    bool showCheckboxes = false;
};

// "  %s : %s;" (name, class).
QString declarationLine(const ControlInfo& c);
// The lines that build the control under `parentName`, ending with " ".
QStringList creationLines(const ControlInfo& c, const QString& parentName);
// "object NAME: CLASS" ... "end" and an empty line; a nameless control is
// named after its class and `running`, its number among the nameless ones.
QStringList dumpLines(const ControlInfo& c, int running);

}  // namespace workbench
