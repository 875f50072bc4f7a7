/*
 * Unit tests for the bridge reply helpers: case-blind text lookup, walking a reply array into
 * success and error callbacks, picking out one success value or the errors, dotted-path lookup,
 * JSON quoting, and the limit on nesting depth. Replies are written inline as raw strings shaped
 * like a bridge's array of success and error objects, and callbacks record what they see so the
 * order can be checked element by element. The nesting tests run each parse on the main thread and
 * again on a QThread with a 256 KiB stack.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <string>

#include "bridge_api/bridgereply.h"

TEST(IndexOfText, IgnoresAsciiCaseAndFindsTheFirst) {
    // The same path appears twice in different case, so the upper-case query must return 0, not 2:
    // the first match wins.
    const QStringList list{"/lights/3/state/on", "/lights/3/state/bri", "/LIGHTS/3/STATE/ON"};
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"/LIGHTS/3/STATE/ON", 0},   {"/lights/3/state/bri", 1}, {"/lights/3/State/Bri", 1},
        {"/lights/3/state/hue", -1}, {"/lights/3/state/o", -1},  {"", -1},
    };
    // A prefix such as "/lights/3/state/o" and the empty text find nothing; only whole texts equal
    // apart from ASCII case match.
    for (const auto& c : cases)
        EXPECT_EQ(IndexOfText(QString::fromUtf8(c.text), list), c.expected) << c.text;
    // An empty list gives -1.
    EXPECT_EQ(IndexOfText("x", {}), -1);
}

TEST(WalkReply, HandlesSuccessAndErrorElementsInOrder) {
    const QString reply = QStringLiteral(
        R"([{"success":{"/lights/3/state/bri":120,"/lights/3/state/on":true}},)"
        R"({"error":{"type":201,"address":"/lights/3/state/hue","description":"parameter, hue, is not modifiable. Device is set to off."}},)"
        R"({"success":"/groups/2 deleted."}])");
    QStringList seen;
    const bool ok = walkReply(
        reply,
        [&](const QString& address, const OrderedJson& value) {
            seen << QStringLiteral("S %1=%2").arg(address, jsonText(value));
        },
        [&](const ReplyError& e) {
            seen << QStringLiteral("E %1 %2 %3").arg(e.type).arg(e.address, e.description);
        });
    EXPECT_TRUE(ok);
    // Members of one success object arrive one by one in written order, and a bare string success
    // arrives with the string as both address and value.
    EXPECT_EQ(
        seen,
        (QStringList{
            "S /lights/3/state/bri=120",
            "S /lights/3/state/on=true",
            "E 201 /lights/3/state/hue parameter, hue, is not modifiable. Device is set to off.",
            "S /groups/2 deleted.=/groups/2 deleted.",
        }));
}

TEST(WalkReply, RejectsWhatIsNotAReplyAfterHandlingWhatCameBefore) {
    int successes = 0;
    const auto count = [&](const QString&, const OrderedJson&) { ++successes; };
    // Walks with a null error callback: an object, plain text and an HTML body are all refused
    // before any callback runs.
    EXPECT_FALSE(walkReply("{}", count, nullptr));
    EXPECT_FALSE(walkReply("not json", count, nullptr));
    EXPECT_FALSE(walkReply("<html>503</html>", count, nullptr));
    EXPECT_EQ(successes, 0);
    // The non-object element 42 makes the walk return false, but the success before it has already
    // been reported, so the count reaches 1 and the success after it is never seen.
    EXPECT_FALSE(walkReply(R"([{"success":{"/a":1}},42,{"success":{"/b":2}}])", count, nullptr));
    EXPECT_EQ(successes, 1);
    // An empty array is a valid reply with nothing to handle.
    EXPECT_TRUE(walkReply("[]", count, nullptr));
}

TEST(WalkReply, KeepsTheBridgesMemberOrder) {
    QStringList order;
    // The keys are deliberately unsorted, so an ordered walk yields /z, /a, /m where a sorted map
    // would give /a, /m, /z.
    walkReply(R"([{"success":{"/z":1,"/a":2,"/m":3}}])",
              [&](const QString& a, const OrderedJson&) { order << a; }, nullptr);
    EXPECT_EQ(order, (QStringList{"/z", "/a", "/m"}));
}

TEST(ReplyHelpers, SuccessValueErrorsAndAddressedErrors) {
    const QString reply = QStringLiteral(
        R"([{"error":{"type":101,"address":"","description":"link button not pressed"}},)"
        R"({"success":{"/lights/1/name":"Desk"}}])");
    // The address is found although its case differs from the reply's.
    ASSERT_TRUE(successValue(reply, "/LIGHTS/1/name"));
    EXPECT_EQ(*successValue(reply, "/lights/1/name"), "Desk");
    EXPECT_FALSE(successValue(reply, "/lights/2/name"));
    // Only the error element is returned; the success element is skipped.
    const auto errors = replyErrors(reply);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].type, 101);
    EXPECT_EQ(errors[0].description, "link button not pressed");

    const auto doc = parseJson(reply);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(hasAddressedError((*doc)[0]));  // empty address
    // A single slash is enough for the error to count as addressed.
    EXPECT_TRUE(hasAddressedError(OrderedJson::parse(R"({"error":{"address":"/"}})")));
}

TEST(JsonAt, ReadsDottedPathsWithQuotedNamesAndIndexes) {
    const auto doc = OrderedJson::parse(
        R"({"config":{"swupdate":{"updatestate":2}},"lights":{"3":{"state":{"on":true,"xy":[0.31,0.32]}}},)"
        R"("list":[{"success":{"/lights/1/name":"A.B"}}]})");
    // A bare digit after a dot reads an object key, quotes let a name hold dots and slashes, [n]
    // indexes an array and leading zeros are accepted; stepping into a number, a non-numeric index
    // or an index out of range gives nullptr.
    struct Case {
        const char* path;
        const char* expected;  // nullptr: missing
    } cases[] = {
        {"config.swupdate.updatestate", "2"},
        {"lights.\"3\".state.on", "true"},
        {"lights.3.state.xy[1]", "0.32"},
        {"list[0].success.\"/lights/1/name\"", "A.B"},
        {"config.nothing", nullptr},
        {"lights.3.state.xy[2]", nullptr},
        {"config.swupdate.updatestate.deeper", nullptr},
        {"list[x]", nullptr},
        {"list[00].success.\"/lights/1/name\"", "A.B"},
        // Indexes beyond any array (and beyond long) are absent, never an exception.
        {"list[0999999999999999999999]", nullptr},
        {"list[99999999999]", nullptr},
        {"lights.3.state.xy[18446744073709551617]", nullptr},
    };
    for (const auto& c : cases) {
        const OrderedJson* v = jsonAt(doc, c.path);
        if (!c.expected) {
            EXPECT_EQ(v, nullptr) << c.path;
        } else {
            ASSERT_NE(v, nullptr) << c.path;
            EXPECT_EQ(jsonText(*v), QString::fromUtf8(c.expected)) << c.path;
        }
    }
}

TEST(JsonQuoted, EscapesUserText) {
    EXPECT_EQ(jsonQuoted(QStringLiteral("Living \"room\"\n\\")),
              QStringLiteral(R"("Living \"room\"\n\\")"));
    EXPECT_EQ(jsonQuoted(QStringLiteral("Küche")), QStringLiteral("\"Küche\""));
}

namespace {
// An error reply whose description, and a success reply whose value, is an
// array nested `depth` levels deep.
std::string nested(int depth) {
    // Depth 3 gives "[[[1]]]".
    return std::string(static_cast<size_t>(depth), '[') + "1" +
           std::string(static_cast<size_t>(depth), ']');
}

struct NestingOutcome {
    bool parsed = false;
    qsizetype errors = 0;
    bool success = false;
};

// The same nested array sits once as an error description and once as a success value; parsed
// tells whether the error reply parses at all, errors how many errors come out of it, success
// whether the value is found.
NestingOutcome readNested(int depth) {
    const std::string inner = nested(depth);
    const QString error = QString::fromStdString(
        R"([{"error":{"type":7,"address":"/lights/1","description":)" + inner + "}}]");
    const QString success =
        QString::fromStdString(R"([{"success":{"/lights/1/name":)" + inner + "}}]");
    NestingOutcome out;
    out.parsed = parseJson(error).has_value();
    out.errors = replyErrors(error).size();
    out.success = successValue(success, "/lights/1/name").has_value();
    return out;
}
}  // namespace

// A reply nested deeper than any bridge's is refused as unreadable while it is
// parsed, so nothing downstream recurses through it: on the main thread and on
// a thread with a small stack alike.
TEST(ReplyNesting, DeepRepliesAreRefusedWithoutACrash) {
    struct Case {
        int depth;
        bool accepted;
    } cases[] = {{10, true}, {60, true}, {1000, false}, {100000, false}};
    for (const auto& c : cases) {
        for (const bool onWorker : {false, true}) {
            NestingOutcome out;
            if (onWorker) {
                QThread* t = QThread::create([&] { out = readNested(c.depth); });
                // The stack size has to be set before start() to take effect.
                t->setStackSize(256 * 1024);
                t->start();
                ASSERT_TRUE(t->wait(60000));
                delete t;
            } else {
                out = readNested(c.depth);
            }
            EXPECT_EQ(out.parsed, c.accepted) << c.depth << (onWorker ? " worker" : " main");
            // A refused reply yields no errors and no success value at all, not a partial read.
            EXPECT_EQ(out.errors, c.accepted ? 1 : 0) << c.depth;
            EXPECT_EQ(out.success, c.accepted) << c.depth;
        }
    }
}

TEST(ReplyNesting, CountsOnlyBracketsOutsideStrings) {
    const std::string brackets(5000, '[');
    // 5000 brackets inside a string value are text, not nesting, so the parse succeeds.
    EXPECT_TRUE(parseJson(R"({"name":")" + brackets + R"("})"));
    // An escaped backslash followed by an escaped quote keeps the string open, so the brackets
    // after them are still inside it.
    EXPECT_TRUE(parseJson(std::string_view(R"({"name":"\\\"[[["})")));
    // 64 levels pass a limit of 64 and 65 fail; braces count toward the depth just as brackets do,
    // even unclosed.
    EXPECT_TRUE(jsonNestingWithin(nested(64), 64));
    EXPECT_FALSE(jsonNestingWithin(nested(65), 64));
    EXPECT_FALSE(jsonNestingWithin(std::string(65, '{'), 64));
}
