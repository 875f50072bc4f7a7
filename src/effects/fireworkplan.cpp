/*
 * Builds the whole fireworks show in advance as a list of steps: log lines, PUT requests, waits
 * and pumps. Every random draw comes from the caller's mt19937, so one seed always yields the same
 * plan. The show runs in order: turn a group off, configure point symbols on the stage-one and
 * stage-two lights, launch a flare, play stage one and the three stage-two passes, then a finale
 * turn-on. markFinale records where that finale begins. takingPart limits the lights that
 * selection entries may name.
 */
#include "effects/fireworkplan.h"

#include "effects/pointsymbols.h"

namespace firework {
namespace {

using pointsymbol::SelectionEntry;
using Kind = FireworkStep::Kind;
using Role = FireworkStep::Role;

// Appends steps to one FireworkPlan and draws from the caller's engine, held by reference; take
// moves the plan out.
class Builder {
public:
    explicit Builder(std::mt19937& random) : m_random(random) {}

    // Both bounds are included, so draw(4, 9) yields one of six values.
    int draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool coin() { return draw(0, 1) == 1; }

    void log(const QString& text) { m_plan.steps.append({Kind::Log, Role::Plain, text, {}, 0, 0}); }
    void put(const QString& resource, const QString& body, int delayMs = 0,
             Role role = Role::Plain) {
        m_plan.steps.append({Kind::Put, role, resource, body, delayMs, 0});
    }
    void wait(int ms) { m_plan.steps.append({Kind::Wait, Role::Plain, {}, {}, 0, ms}); }
    void pump() { m_plan.steps.append({Kind::Pump, Role::Plain, {}, {}, 0, 0}); }
    // Records the index of the next step to be appended, so it must be called just before that
    // step is added.
    void markFinale() { m_plan.finale = static_cast<int>(m_plan.steps.size()); }

    // Each flash appends six steps: a 100 ms wait, the on request, a 500 ms wait, the off request,
    // a random wait of 100 to 749 ms and a pump. A count of 2 adds twelve steps.
    void flare(int light, int count) {
        const QString state = QStringLiteral("/lights/%1/state").arg(light);
        for (int i = 0; i < count; ++i) {
            wait(100);
            put(state, flareOnBody(), 0, Role::FlareOn);
            wait(500);
            // The FlareOff role lets the runner find this request and put the flare out when Stop
            // is pressed; 700 is the delay handed to the bridge spacing rule.
            put(state, flareOffBody(), 700, Role::FlareOff);
            wait(draw(100, 749));
            pump();
        }
    }

    void transmit(int group, const QList<SelectionEntry>& entries, int durationMs) {
        put(QStringLiteral("/groups/%1/transmitsymbol").arg(group),
            pointsymbol::transmitBody(
                pointsymbol::selectionText(QString::fromLatin1(pointsymbol::kShowHead), entries),
                durationMs));
    }

    // Every taking-part light with one slot.
    static QList<SelectionEntry> allWith(const QList<int>& lights, int slot) {
        // Each light gets the same slot, in the order given.
        QList<SelectionEntry> entries;
        for (int light : lights) entries.append({slot, light});
        return entries;
    }

    FireworkPlan take() { return std::move(m_plan); }

private:
    std::mt19937& m_random;
    FireworkPlan m_plan;
};

// Gives a transmit duration from 49 to 250 ms, both included.
int randomDuration(Builder& b) {
    return b.draw(49, 250);
}

}  // namespace

QString flareOnBody() {
    return QStringLiteral(R"({"on":true,"hue":%1,"bri":254,"sat":254,"transitiontime":2})")
        .arg(kFlareHue);
}
QString flareOffBody() {
    return QStringLiteral(R"({"on":false,"transitiontime":6})");
}
QString turnOffBody() {
    return QStringLiteral(R"({"on":false})");
}
QString turnOnBody() {
    return QStringLiteral(R"({"on":true,"bri":254})");
}

QStringList missingChoices(bool flare, bool turnOffGroup, bool stageOneChecked, bool stageTwoGroup,
                           bool turnOnGroup) {
    // One message is added for each false flag, in parameter order; when every choice is present
    // the list is empty.
    QStringList out;
    if (!flare) out << QStringLiteral("Select a \"flare\".");
    if (!turnOffGroup) out << QStringLiteral("Select a group to turn off.");
    if (!stageOneChecked) out << QStringLiteral("Select a group for stage 1.");
    if (!stageTwoGroup) out << QStringLiteral("Select a group for stage 2.");
    if (!turnOnGroup) out << QStringLiteral("Select a group to turn on.");
    return out;
}

QStringList warningLines() {
    return {
        QStringLiteral("Starting fireworks, please note: "),
        QStringLiteral("- Loading may take long when using groups with many lights."),
        QStringLiteral("- This function uses an unreleased feature of HUE."),
        QStringLiteral(
            "- \"faulty\" lights may reset to the default \"warm white\" while flashing too fast."),
        QStringLiteral("- Do not look into the light when it's flashing very fast."),
        QStringLiteral(
            "- The app may be unresponsive while waiting for new HTTP requests to be sent."),
        QStringLiteral("- Lightstate (on/off,hue,saturation,brightness etc) doesn't change while "
                       "fireworks are running."),
    };
}

QList<int> takingPart(const QList<int>& lights) {
    QList<int> out;
    for (int light : lights) {
        // The limit counts only accepted lights; lights that fitsSelection rejects with slot 1 are
        // skipped without counting.
        if (out.size() >= pointsymbol::kMaxSelectedLights) break;
        if (pointsymbol::fitsSelection({1, light})) out.append(light);
    }
    return out;
}

FireworkPlan plan(const FireworkChoices& choices, std::mt19937& random) {
    Builder b(random);
    const int flare = choices.flareLight;

    b.log(QStringLiteral("Turning off group: %1.").arg(choices.turnOffGroup));
    b.put(QStringLiteral("/groups/%1/action").arg(choices.turnOffGroup), turnOffBody());
    // The group gets a one-second pause after the turn-off, before configuration starts.
    b.wait(1000);

    // Every light is configured, also those beyond the ones that take part.
    b.log(QStringLiteral("Sending flashy configuration to stage one lights."));
    // Configuration walks g.lights, not takingPart, so lights beyond the selection limit still get
    // their symbols.
    for (const FireworkGroup& g : choices.stageOne) {
        for (int light : g.lights) {
            const QString first = pointsymbol::stageOneSymbol(1, b.draw(4, 9));
            const QString second = pointsymbol::stageOneSymbol(2, 0);
            const QString third = pointsymbol::stageOneSymbol(3, b.draw(4, 9));
            b.put(QStringLiteral("/lights/%1/pointsymbol").arg(light),
                  pointsymbol::pointSymbolBody({{1, first}, {2, second}, {3, third}}));
            b.wait(200);
        }
    }
    b.log(QStringLiteral("Sending flashy configuration to stage two lights."));
    for (int k = 0; k < choices.stageTwo.lights.size(); ++k) {
        // The first four stage-two lights get 0 as the second argument; each later light draws 4
        // to 9.
        const QString symbol = pointsymbol::stageTwoSymbol(k, k < 4 ? 0 : b.draw(4, 9));
        b.put(QStringLiteral("/lights/%1/pointsymbol").arg(choices.stageTwo.lights[k]),
              pointsymbol::pointSymbolBody({{3, symbol}}), 110);
        b.wait(200);
    }

    b.log(QStringLiteral("We're taking off!"));
    b.flare(flare, 1);

    // Parallel to choices.stageOne, so stageOne[i] holds the taking-part lights of
    // choices.stageOne[i].
    QList<QList<int>> stageOne;
    for (const FireworkGroup& g : choices.stageOne) stageOne.append(takingPart(g.lights));
    const QList<int> stageTwo = takingPart(choices.stageTwo.lights);

    b.log(QStringLiteral("Stage one."));
    for (int pass = 0; pass < 4; ++pass) {
        for (int i = 0; i < choices.stageOne.size(); ++i) {
            const int slot = b.draw(1, 3);
            // The second group transmits for 3000 ms instead of 2000 and is followed by an extra
            // flare. With three groups, one pass is: group 0, group 1, a flare, group 2, then the
            // flare at the end of the pass.
            b.transmit(choices.stageOne[i].number, Builder::allWith(stageOne[i], slot),
                       i == 1 ? 3000 : 2000);
            b.wait(700);
            b.pump();
            if (i == 1) b.flare(flare, 1);
        }
        b.flare(flare, 1);
    }
    b.flare(flare, 1);
    b.wait(1500);

    b.log(QStringLiteral("Stage two."));
    for (int pass = 0; pass < 5; ++pass) {
        QList<SelectionEntry> entries;
        // Each light joins with even odds, so a pass may transmit an empty selection.
        for (int light : stageTwo)
            if (b.coin()) entries.append({3, light});
        b.transmit(choices.stageTwo.number, entries, randomDuration(b));
        b.wait(1000);
        b.pump();
    }
    // One or two flares, drawn once.
    b.flare(flare, b.draw(1, 2));

    b.log(QStringLiteral("Stage two part two."));
    for (int pass = 0; pass < 4; ++pass) {
        for (int i = 0; i < choices.stageOne.size(); ++i) {
            const int slot = b.draw(1, 3);
            const QList<SelectionEntry> entries = Builder::allWith(stageOne[i], slot);
            b.transmit(choices.stageOne[i].number, entries, randomDuration(b));
            b.wait(1000);
        }
        b.flare(flare, 1);
        b.pump();
    }

    b.log(QStringLiteral("Stage two part three."));
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < choices.stageOne.size(); ++i) {
            QList<SelectionEntry> entries;
            for (int light : stageOne[i])
                if (b.coin()) entries.append({b.draw(1, 3), light});
            b.transmit(choices.stageOne[i].number, entries, randomDuration(b));
            b.wait(1000);
        }
        b.pump();
    }
    b.flare(flare, 1);

    // Marked before the log line, so a Stop jumps to the line that announces the turn-on.
    b.markFinale();
    b.log(QStringLiteral("Turning on group: %1.").arg(choices.turnOnGroup));
    // The TurnOn role marks the last request of the plan.
    b.put(QStringLiteral("/groups/%1/action").arg(choices.turnOnGroup), turnOnBody(), 0,
          Role::TurnOn);
    return b.take();
}

}  // namespace firework
