/*
 * Builds text for the developer tools: a demo light track as semicolon-separated lines, a
 * transmission body for one slot on a list of boxes, and three renderings of a ControlInfo.
 * demoLightTrack expands each run of lights with run() into on/off events and repeats the whole
 * event list for every step. The control helpers format numbers through rounded() for generated
 * code and g() for the dump, and quote texts with quoted(). Nothing here keeps state between
 * calls.
 */
#include "devtools/workbench.h"

#include <cmath>
#include <utility>

#include "effects/pointsymbols.h"

namespace workbench {
namespace {

// Texts go into the generated code between single quotes.
QString quoted(const QString& text) {
    // Copied because QString::replace changes the string in place; each single quote is doubled,
    // so it's becomes 'it''s' once the outer quotes are added.
    QString t = text;
    return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

QString rounded(double v) {
    // Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
    return QString::number(std::lround(v));
}

QString g(double v) {
    // Six significant digits without trailing zeros: 12.5 stays 12.5, while 1234567 becomes
    // 1.23457e+06.
    return QString::number(v, 'g', 6);
}

QString onOff(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// One run of lights: on first, on second, off first, on third, off second, ...,
// on last, off second-last, off last.
QList<QPair<int, bool>> run(int first, int last) {
    QList<QPair<int, bool>> out;
    // Each light yields one on event and one off event, so a run of n lights gives 2n pairs:
    // run(1,3) is (1,on) (2,on) (1,off) (3,on) (2,off) (3,off).
    for (int light = first; light <= last; ++light) {
        out.append({light, true});
        // The previous light is turned off only after the next one is on, so the run stays lit
        // through each handover.
        if (light > first) out.append({light - 1, false});
    }
    // The loop never turns off the last light, so it is switched off here; with first == last the
    // run is just on, then off.
    out.append({last, false});
    return out;
}

}  // namespace

QStringList demoLightTrack() {
    QList<QPair<int, bool>> pattern;
    // The four runs give 10 + 10 + 10 + 20 = 50 events, appended one after another.
    for (const auto& [first, last] : {std::pair{1, 5}, std::pair{6, 10}, std::pair{11, 15}, std::pair{16, 25}})
        pattern += run(first, last);
    QStringList lines;
    // 37 steps (0 to 360 in tens) times the events, plus the final line.
    lines.reserve(37 * static_cast<int>(pattern.size()) + 1);
    // The whole event list is repeated for each step, and the step value goes into both %2 fields
    // of every line.
    for (int step = 0; step <= 360; step += 10) {
        for (const auto& [light, on] : pattern) {
            QString line;
            // The step lands in different fields: on lines put it in the pair right after the
            // flag, off lines for lights up to 15 put zeros there and the step in the later pair,
            // and off lines above 15 put it in the first pair with 5;5 later.
            if (on)
                line = QStringLiteral(
                           "[%1];150;[];1000;bg;true;%2;%2;255;255;255;255;5;5;none;none;0;100;150")
                           .arg(light)
                           .arg(step);
            else if (light <= 15)  // fades out over `step` tenths of a second
                line =
                    QStringLiteral(
                        "[%1];150;[];1000;bg;false;0;0;255;255;255;255;%2;%2;none;none;0;100;150")
                        .arg(light)
                        .arg(step);
            else
                line =
                    QStringLiteral(
                        "[%1];150;[];1000;bg;false;%2;%2;255;255;255;255;5;5;none;none;0;100;150")
                        .arg(light)
                        .arg(step);
            lines << line;
        }
    }
    // Ends the track after the last step.
    lines << QStringLiteral("infinity");
    return lines;
}

QString transmission(int slot, const QList<int>& boxes, int durationMs) {
    QList<pointsymbol::SelectionEntry> entries;
    // Every box gets the same slot; the entries go with kWorkbenchHead to selectionText, and that
    // text with durationMs to transmitBody.
    for (int box : boxes) entries.append({slot, box});
    return pointsymbol::transmitBody(
        pointsymbol::selectionText(QString::fromLatin1(pointsymbol::kWorkbenchHead), entries),
        durationMs);
}

QString declarationLine(const ControlInfo& c) {
    return QStringLiteral("  %1 : %2;").arg(c.name, c.className);
}

QStringList creationLines(const ControlInfo& c, const QString& parentName) {
    using Kind = ControlInfo::Kind;
    QStringList out;
    out << QStringLiteral("  %1 := %2.create(%3);").arg(c.name, c.className, parentName)
        << QStringLiteral("  %1.parent := %2;").arg(c.name, parentName);
    if (c.kind == Kind::Label)
        out << QStringLiteral("  %1.autosize := %2;").arg(c.name, onOff(true));
    out << QStringLiteral("  %1.position.x := %2;").arg(c.name, rounded(c.x))
        << QStringLiteral("  %1.position.y := %2;").arg(c.name, rounded(c.y))
        << QStringLiteral("  %1.width := %2;").arg(c.name, rounded(c.width))
        << QStringLiteral("  %1.height := %2;").arg(c.name, rounded(c.height));
    // Only kinds that show text get a text line, and it is passed through quoted(), so single
    // quotes inside it are doubled.
    if (c.kind == Kind::Label || c.kind == Kind::Edit || c.kind == Kind::Button ||
        c.kind == Kind::CheckBox)
        out << QStringLiteral("  %1.text := %2;").arg(c.name, quoted(c.text));
    // Track bars and number boxes get limits, but only number boxes get a value here, while
    // dumpLines writes a position for track bars instead.
    if (c.kind == Kind::TrackBar || c.kind == Kind::NumberBox)
        out << QStringLiteral("  %1.min := %2;").arg(c.name, rounded(c.min))
            << QStringLiteral("  %1.max := %2;").arg(c.name, rounded(c.max));
    if (c.kind == Kind::NumberBox)
        out << QStringLiteral("  %1.value := %2;").arg(c.name, rounded(c.value));
    if (c.kind == Kind::CheckBox)
        out << QStringLiteral("  %1.IsChecked := %2;").arg(c.name, onOff(c.checked));
    if (c.kind == Kind::ListBox)
        out << QStringLiteral("  %1.ShowCheckboxes := %2;").arg(c.name, onOff(c.showCheckboxes));
    // A single-space line separates this control's block from the next one.
    out << QStringLiteral(" ");
    return out;
}

QStringList dumpLines(const ControlInfo& c, int running) {
    using Kind = ControlInfo::Kind;
    QStringList out;
    // A nameless control of class Button with running 3 is written as object Button3: Button.
    if (c.name.isEmpty())
        out << QStringLiteral("object %1%2: %1").arg(c.className).arg(running);
    else
        out << QStringLiteral("object %1: %2").arg(c.name, c.className);
    // Geometry goes through g(), so fractions are kept, unlike the rounded values of
    // creationLines.
    out << QStringLiteral("  position.x = %1").arg(g(c.x))
        << QStringLiteral("  position.y = %1").arg(g(c.y))
        << QStringLiteral("  Size.Width = %1").arg(g(c.width))
        << QStringLiteral("  Size.Height = %1").arg(g(c.height))
        << QStringLiteral("  Tag = %1").arg(14);
    // The same kinds as in creationLines get a text, but here it goes between quotes as it is,
    // without doubling quotes inside it.
    if (c.kind == Kind::Label || c.kind == Kind::Edit || c.kind == Kind::Button ||
        c.kind == Kind::CheckBox)
        out << QStringLiteral("  text = '%1'").arg(c.text);
    if (c.kind == Kind::TrackBar)
        out << QStringLiteral("  min: %1").arg(g(c.min))
            << QStringLiteral("  max: %1").arg(g(c.max))
            << QStringLiteral("  position: %1").arg(g(c.value));
    // end closes the object, and the empty string adds a blank line after it.
    out << QStringLiteral("end") << QString();
    return out;
}

}  // namespace workbench
