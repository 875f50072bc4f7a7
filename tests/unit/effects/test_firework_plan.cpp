// The fireworks show as drawn before it runs, and the point-symbol texts it
// and the developer workbench send: what the bridge receives, in what order.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "bridge_api/bridgereply.h"
#include "effects/fireworkplan.h"
#include "effects/pointsymbols.h"

using pointsymbol::SelectionEntry;
using Kind = FireworkStep::Kind;
using Role = FireworkStep::Role;

// Makes gtest print QString values as quoted text in failure messages instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Inclusive at both ends: range(1, 3) is {1, 2, 3}, and from > to gives an empty list.
QList<int> range(int from, int to) {
    QList<int> out;
    for (int i = from; i <= to; ++i) out << i;
    return out;
}

// One Put step of a plan: resource path, parsed JSON body, delay in milliseconds and role.
struct Sent {
    QString resource;
    OrderedJson body;
    int delayMs;
    Role role;
};

// Keeps Put steps in plan order and skips all other kinds, such as Log.
QList<Sent> puts(const FireworkPlan& plan) {
    QList<Sent> out;
    for (const FireworkStep& s : plan.steps)
        if (s.kind == Kind::Put) out.append({s.text, *parseJson(s.body), s.delayMs, s.role});
    return out;
}

QList<Sent> sentTo(const FireworkPlan& plan, const QString& pattern) {
    QList<Sent> out;
    // The anchors force the whole resource to match, so "/lights/\\d+/pointsymbol" does not match
    // a longer path.
    const QRegularExpression re(QLatin1Char('^') + pattern + QLatin1Char('$'));
    for (const Sent& s : puts(plan))
        if (re.match(s.resource).hasMatch()) out.append(s);
    return out;
}

// The plan's Log texts in order, which shows the show's sequence independently of the puts.
QStringList logs(const FireworkPlan& plan) {
    QStringList out;
    for (const FireworkStep& s : plan.steps)
        if (s.kind == Kind::Log) out << s.text;
    return out;
}

QString text(const OrderedJson& v) {
    return QString::fromStdString(v.get<std::string>());
}

// Fixes the flare to light 5, the turn-off group to 0 and the turn-on group to 1. These are the
// resources the plan tests look for.
FireworkChoices showOf(QList<FireworkGroup> stageOne, FireworkGroup stageTwo) {
    FireworkChoices c;
    c.flareLight = 5;
    c.turnOffGroup = 0;
    c.turnOnGroup = 1;
    c.stageOne = std::move(stageOne);
    c.stageTwo = std::move(stageTwo);
    return c;
}

}  // namespace

TEST(PointSymbols, TheShowsSymbolsAreFortyCapitalHexDigits) {
    EXPECT_EQ(pointsymbol::stageOneSymbol(1, 7), "0700F0FFFF000033330000333300003333000044");
    EXPECT_EQ(pointsymbol::stageOneSymbol(2, 7), "0F00F0FFFF000033330000333300003333000044");
    EXPECT_EQ(pointsymbol::stageOneSymbol(3, 4), "04000044FFA05040400FF0000000000000000000");
    const QString x[] = {"4", "8", "B", "F", "9"};
    // Only the second character changes with k, taken in order from x.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(pointsymbol::stageTwoSymbol(k, 9),
                  "0" + x[k] + "000044FFA05040400FF0000000000000000000");
    // Every stage-one slot symbol must pass readSymbol, so the generator and the checker agree.
    for (int slot = 1; slot <= 3; ++slot)
        EXPECT_TRUE(pointsymbol::readSymbol(pointsymbol::stageOneSymbol(slot, 9)));
}

TEST(PointSymbols, TypedSymbolsAndNumbersAreCheckedBeforeTheyAreSent) {
    struct Case {
        const char* typed;
        const char* symbol;  // nullptr: refused
        const char* why;
    } cases[] = {
        {"0A000044FFA0A040400FF0000000000000000000", "0A000044FFA0A040400FF0000000000000000000",
         ""},
        {" 0a000044ffa0a040400ff0000000000000000000\t", "0A000044FFA0A040400FF0000000000000000000",
         ""},
        {"0F0000FFFF00003333000033330000FFFFFFFFF", nullptr,
         "a symbol is 40 hexadecimal digits, not 39 characters"},
        {"0A000044FFA0A040400FF000000000000000000\"", nullptr, "\"\"\" is not a hexadecimal digit"},
        {"0A000044FFA0A040400FF00000000000000000 0", nullptr, "U+0020 is not a hexadecimal digit"},
        {"", nullptr, "a symbol is 40 hexadecimal digits, not 0 characters"},
    };
    // readSymbol trims outer whitespace, upper-cases, and requires exactly 40 hex digits. On
    // refusal, why names the first bad character or the length; on acceptance it stays empty.
    for (const Case& c : cases) {
        QString why;
        const auto got = pointsymbol::readSymbol(QString::fromUtf8(c.typed), &why);
        EXPECT_EQ(got.has_value(), c.symbol != nullptr) << c.typed;
        if (got) {
            EXPECT_EQ(*got, c.symbol);
        }
        EXPECT_EQ(why, c.why) << c.typed;
    }

    struct Number {
        const char* typed;
        int value;  // -1: refused
    } numbers[] = {{"2000", 2000},
                   {" 12 ", 12},
                   {"0", 0},
                   {"65535", 65535},
                   {"65536", -1},
                   {"-1", -1},
                   {"1e3", -1},
                   {"", -1},
                   {"20 00", -1},
                   {"7}", -1},
                   {"99999999999999999999", -1}};
    // readNumber accepts plain decimal digits with outer spaces, from 0 to the given maximum
    // inclusive. It refuses signs, exponents, inner spaces, trailing characters and overflow, and
    // why is empty exactly when a value is returned.
    for (const Number& n : numbers) {
        QString why;
        const auto got = pointsymbol::readNumber(QString::fromUtf8(n.typed), 65535, &why);
        EXPECT_EQ(got.value_or(-1), n.value) << n.typed;
        EXPECT_EQ(why.isEmpty(), n.value >= 0) << n.typed << ": " << why.toStdString();
    }
}

TEST(PointSymbols, SelectionsNameSlotInDecimalAndLightInLowerCaseHex) {
    // Each entry becomes a two-digit decimal slot and a two-digit lower-case hex light, so {2, 10}
    // is "020a". Light 256 and slot 100 each need three characters, so those entries are dropped.
    const QList<SelectionEntry> entries = {{2, 10}, {1, 1}, {3, 255}, {1, 256}, {100, 3}};
    const QString text =
        pointsymbol::selectionText(QString::fromLatin1(pointsymbol::kShowHead), entries);
    EXPECT_EQ(text, "010113020a010103ff");  // entries that do not fit four characters are left out
    const auto read = pointsymbol::readSelection(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->head, "010113");
    EXPECT_EQ(read->entries, (QList<SelectionEntry>{{2, 10}, {1, 1}, {3, 255}}));
    // Each of these breaks the six-character head plus four-character entry layout, or has a slot
    // or light that is not in the accepted digits.
    for (const char* bad : {"01011", "0101130", "01011G0101", "0101130A01", "010113 101"})
        EXPECT_FALSE(pointsymbol::readSelection(QString::fromLatin1(bad))) << bad;

    // transmitBody emits symbolselection before duration, and the key order matters because the
    // check compares the dumped text.
    const auto body = parseJson(pointsymbol::transmitBody(text, 49));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->dump(), R"({"symbolselection":"010113020a010103ff","duration":49})");
    EXPECT_EQ(pointsymbol::pointSymbolBody({{1, "AB"}, {3, "CD"}}), R"({"1":"AB","3":"CD"})");
}

TEST(FireworkChoicesCheck, EveryMissingChoiceHasItsMessageInOrder) {
    // Arguments are flare, turn-off group, stage one, stage two and turn-on group. Only the false
    // ones produce a message, in that fixed order.
    EXPECT_EQ(firework::missingChoices(false, false, false, false, false),
              (QStringList{"Select a \"flare\".", "Select a group to turn off.",
                           "Select a group for stage 1.", "Select a group for stage 2.",
                           "Select a group to turn on."}));
    EXPECT_EQ(firework::missingChoices(true, true, false, true, true),
              QStringList{"Select a group for stage 1."});
    EXPECT_TRUE(firework::missingChoices(true, true, true, true, true).isEmpty());
    EXPECT_EQ(firework::warningLines().size(), 7);
}

// Shows of one, two and three stage-one groups, each drawn with several seeds.
class FireworkPlanTest : public ::testing::TestWithParam<int> {};

TEST_P(FireworkPlanTest, TheShowSendsWhatItMustInItsOrder) {
    // Stage-one group g is group 2 + g with lights 3 + 2g and 4 + 2g. Stage two is group 5 with
    // five lights, and each of 20 seeds draws a different plan.
    const int groups = GetParam();
    QList<FireworkGroup> stageOne;
    for (int g = 0; g < groups; ++g) stageOne.append({2 + g, {3 + 2 * g, 4 + 2 * g}});
    const FireworkGroup stageTwo{5, {10, 11, 13, 14, 16}};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        const FireworkPlan plan = firework::plan(showOf(stageOne, stageTwo), random);
        const QList<Sent> all = puts(plan);
        SCOPED_TRACE(seed);

        // Dark first, lit last, and Stop jumps straight to the lighting.
        ASSERT_GE(all.size(), 2);
        EXPECT_EQ(all.first().resource, "/groups/0/action");
        EXPECT_EQ(all.first().body.dump(), R"({"on":false})");
        EXPECT_EQ(all.last().resource, "/groups/1/action");
        EXPECT_EQ(all.last().body.dump(), R"({"on":true,"bri":254})");
        EXPECT_EQ(all.last().role, Role::TurnOn);
        // finale must index a real step, and that step must be the turn-on log.
        ASSERT_LT(plan.finale, plan.steps.size());
        EXPECT_EQ(plan.steps[plan.finale].text, "Turning on group: 1.");
        EXPECT_EQ(logs(plan),
                  (QStringList{
                      "Turning off group: 0.", "Sending flashy configuration to stage one lights.",
                      "Sending flashy configuration to stage two lights.", "We're taking off!",
                      "Stage one.", "Stage two.", "Stage two part two.", "Stage two part three.",
                      "Turning on group: 1."}));

        // Stage one lights get slots 1 to 3, stage two lights slot 3 with X = 4, 8, B, F, digit.
        const QList<Sent> symbols = sentTo(plan, "/lights/\\d+/pointsymbol");
        // One pointsymbol put per stage-one light (two per group), then one per stage-two light.
        ASSERT_EQ(symbols.size(), 2 * groups + 5);
        for (int i = 0; i < 2 * groups; ++i) {
            const OrderedJson& b = symbols[i].body;
            // Slots 1 and 3 carry a random digit from 4 to 9 in their second character; slot 2 is
            // always the same symbol.
            ASSERT_EQ(b.size(), 3u);
            EXPECT_TRUE(QRegularExpression("^0[4-9]00F0FFFF000033330000333300003333000044$")
                            .match(text(b["1"]))
                            .hasMatch());
            EXPECT_EQ(text(b["2"]), pointsymbol::stageOneSymbol(2, 0));
            EXPECT_TRUE(QRegularExpression("^0[4-9]000044FFA05040400FF0000000000000000000$")
                            .match(text(b["3"]))
                            .hasMatch());
        }
        const QString x = "48BF";
        for (int k = 0; k < 5; ++k) {
            const Sent& s = symbols[2 * groups + k];
            EXPECT_EQ(s.resource, QStringLiteral("/lights/%1/pointsymbol").arg(stageTwo.lights[k]));
            // Each stage-two configuration put waits 110 ms.
            EXPECT_EQ(s.delayMs, 110);
            const QString sym = text(s.body["3"]);
            EXPECT_EQ(sym.mid(2), "000044FFA05040400FF0000000000000000000");
            if (k < 4)
                EXPECT_EQ(sym.left(2), "0" + x.mid(k, 1));
            else
                EXPECT_TRUE(QRegularExpression("^0[4-9]$").match(sym.left(2)).hasMatch())
                    << sym.toStdString();
        }

        // Selections: the show's head; 2000 / 3000 ms in stage one (3000 for its second
        // group), 49 to 250 ms after it; stage one gives one slot to the whole group.
        const QList<Sent> plays = sentTo(plan, "/groups/\\d+/transmitsymbol");
        // In order: four stage-one passes per group, five stage-two passes, then 4·groups and
        // 2·groups more. For example, two groups give 8 + 5 + 8 + 4 = 25.
        ASSERT_EQ(plays.size(), 4 * groups + 5 + 4 * groups + 2 * groups);
        for (int i = 0; i < plays.size(); ++i) {
            const auto selection =
                pointsymbol::readSelection(text(plays[i].body["symbolselection"]));
            ASSERT_TRUE(selection);
            EXPECT_EQ(selection->head, "010113");
            const int duration = plays[i].body["duration"].get<int>();
            if (i < 4 * groups) {
                // Stage-one plays cycle through the groups: with three groups, plays 0 to 3 go to
                // groups 2, 3, 4, 2. The second group (g = 1) alone gets 3000 ms.
                const int group = i % groups;
                EXPECT_EQ(duration, group == 1 ? 3000 : 2000);
                EXPECT_EQ(plays[i].resource,
                          QStringLiteral("/groups/%1/transmitsymbol").arg(2 + group));
                ASSERT_EQ(selection->entries.size(), 2);
                // Both of a group's lights share one slot, and the first entry is the group's
                // first light.
                EXPECT_EQ(selection->entries[0].slot, selection->entries[1].slot);
                EXPECT_EQ(selection->entries[0].light, 3 + 2 * group);
            } else {
                EXPECT_GE(duration, 49);
                EXPECT_LE(duration, 250);
            }
            for (const SelectionEntry& e : selection->entries) {
                EXPECT_GE(e.slot, 1);
                EXPECT_LE(e.slot, 3);
            }
        }
        // Plays 4·groups to 4·groups + 4 are the five stage-two passes on group 5, each naming
        // only its lights in slot 3.
        for (int pass = 0; pass < 5; ++pass) {
            const Sent& s = plays[4 * groups + pass];
            EXPECT_EQ(s.resource, "/groups/5/transmitsymbol");
            const auto read = pointsymbol::readSelection(text(s.body["symbolselection"]));
            ASSERT_TRUE(read);
            for (const SelectionEntry& e : read->entries) {
                EXPECT_EQ(e.slot, 3);
                EXPECT_TRUE(stageTwo.lights.contains(e.light));
            }
        }

        // The flare: one flash to take off, one per stage-one pass and one more after the
        // second group's, one before stage two, one or two after it, one per pass of its
        // second part, one before the turn-on. Each is lit, then put out 700 ms late.
        const QList<Sent> flare = sentTo(plan, "/lights/5/state");
        // Each flash is an on put followed by an off put, so halving the count gives flashes.
        const int flashes = static_cast<int>(flare.size()) / 2;
        // This counts every fixed flash; the "one or two after stage two" adds 1 or 2 more. For
        // example, one group gives 1 + 4 + 1 + 4 + 1 = 11, so 12 to 13 flashes.
        const int expected = 1 + 4 * (groups >= 2 ? 2 : 1) + 1 + 4 + 1;
        EXPECT_GE(flashes, expected + 1);
        EXPECT_LE(flashes, expected + 2);
        for (int i = 0; i < flare.size(); ++i) {
            EXPECT_EQ(flare[i].role, i % 2 == 0 ? Role::FlareOn : Role::FlareOff);
            EXPECT_EQ(flare[i].body.dump(),
                      i % 2 == 0
                          ? R"({"on":true,"hue":7462,"bri":254,"sat":254,"transitiontime":2})"
                          : R"({"on":false,"transitiontime":6})");
            EXPECT_EQ(flare[i].delayMs, i % 2 == 0 ? 0 : 700);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(StageOneGroups, FireworkPlanTest, ::testing::Values(1, 2, 3));

TEST(FireworkPlanLimits, AGroupOf25IsConfiguredWholeButSelectedOnlyUpTo19) {
    // The same 25-light group plays both stages, so every light gets two configuration puts, in
    // light order.
    const FireworkGroup big{1, range(1, 25)};
    bool sawLight10InSlot2 = false;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        std::mt19937 random(seed);
        const FireworkPlan plan = firework::plan(showOf({big}, big), random);
        QList<int> configured;
        for (const Sent& s : sentTo(plan, "/lights/\\d+/pointsymbol"))
            configured << s.resource.section('/', 2, 2).toInt();
        EXPECT_EQ(configured, range(1, 25) + range(1, 25));
        int longest = 0;
        for (const Sent& s : sentTo(plan, "/groups/1/transmitsymbol")) {
            const QString sel = text(s.body["symbolselection"]);
            const auto read = pointsymbol::readSelection(sel);
            ASSERT_TRUE(read);
            longest = std::max(longest, static_cast<int>(read->entries.size()));
            for (const SelectionEntry& e : read->entries)
                EXPECT_LE(e.light, 19) << sel.toStdString();
            // After the six-character head, "020a" is slot 2 with light 10, and at least one seed
            // must produce it.
            sawLight10InSlot2 = sawLight10InSlot2 || sel.mid(6).contains("020a");
        }
        // In every seed the longest selection names exactly 19 lights, even though the group has
        // 25.
        EXPECT_EQ(longest, 19);
    }
    EXPECT_TRUE(sawLight10InSlot2);
}

TEST(FireworkPlanLimits, OnlyLightsASelectionCanNameTakePart) {
    // Only lights 1 to 255 can be named in two hex characters, so 300, -4, 256 and 0 drop out.
    // Order is kept, and at most the first 19 remain: 1 to 30 gives 1 to 19.
    EXPECT_EQ(firework::takingPart({300, 1, 2, -4, 0x100, 255}), (QList<int>{1, 2, 255}));
    EXPECT_EQ(firework::takingPart(range(1, 30)), range(1, 19));
}
