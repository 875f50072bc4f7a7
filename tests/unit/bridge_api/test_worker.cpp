/*
 * Tests the request worker and its HTTP client. Worker::launch starts a listed thread that may
 * wait out a start delay, sends the request, and hands the reply, or the synthetic error reply on
 * any failure, to a handler that runs on the GUI thread and is skipped when its owner object is
 * gone. HttpClient is checked alone for its connect, read, reply and total limits and its reply
 * size cap. SleepX and Shutdown are checked for ending waits early. Each fixture test ends only
 * when ThreadRegistry is empty, so every worker a test starts must free itself.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "bridge_api/httpclient.h"
#include "bridge_api/shutdown.h"
#include "bridge_api/sleepx.h"
#include "bridge_api/threadregistry.h"
#include "bridge_api/worker.h"
#include "support/qtwait.h"
#include "support/rawhttpserver.h"
#include "support/testhttpserver.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
// Filled in by the completion handler: done tells waitUntil the reply came, result holds FResult,
// and at stamps the moment for the timing checks.
struct Outcome {
    bool done = false;
    QString result;
    Clock::time_point at;
};

// The handler captures out by reference, so out must outlive the worker. Callers wait for done, or
// make sure the handler is skipped, before out leaves scope.
Worker* launch(const std::string& url, const QString& method, const QString& body, int delay,
               Outcome& out, QObject* owner = nullptr) {
    return Worker::launch(QString::fromStdString(url), method, body, delay, owner,
                          [&out](Worker* w) {
                              out.done = true;
                              out.result = w->FResult;
                              out.at = Clock::now();
                          });
}

// A port where nothing listens: bind one, then close it.
int deadPort() {
    // The server is destroyed when this function returns, so the returned port had a listener only
    // while s lived.
    TestHttpServer s;
    return s.port();
}

// Truncates to whole milliseconds, so the lower bounds in the timing checks are compared against
// rounded-down spans.
long ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}
}  // namespace

// SetUp clears any shutdown left by an earlier test, which would otherwise end new workers at
// once.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override { Shutdown::reset(); }
    // Resets Shutdown again for tests that requested it, then allows 5 s for every worker to leave
    // the registry; a leaked worker fails the test here.
    void TearDown() override {
        Shutdown::reset();
        ASSERT_TRUE(waitUntil([] { return ThreadRegistry::count() == 0; }, 5000))
            << "a worker did not free itself";
    }
    TestHttpServer server;
};

TEST_F(WorkerTest, SendsEachMethodAndKeepsTheReply) {
    // Echoes the request method in the reply, so each case can tell which method reached the
    // server.
    server.setHandler([](const httplib::Request& req, httplib::Response& res) {
        res.set_content("[{\"success\":{\"method\":\"" + req.method + "\"}}]", "application/json");
    });
    struct Case {
        QString method;
        QString body;
        bool sendsBody;
    } cases[] = {
        {"GET", "", false},
        {"PUT", R"({"bri":120,"name":"Küche"})", true},
        {"POST", R"({"devicetype":"Windows Lumora"})", true},
        {"DELETE", "", false},
    };
    // Each case waits for its reply before the next starts, so hits().back() is that case's
    // request. The PUT body holds a non-ASCII name, which must arrive as the same UTF-8 text.
    for (const auto& c : cases) {
        Outcome out;
        launch(server.url("/api/key/lights/3/state"), c.method, c.body, 0, out);
        ASSERT_TRUE(waitUntil([&] { return out.done; })) << c.method.toStdString();
        EXPECT_EQ(out.result, QStringLiteral("[{\"success\":{\"method\":\"%1\"}}]").arg(c.method));
        const auto hit = server.hits().back();
        EXPECT_EQ(hit.method, c.method.toStdString());
        EXPECT_EQ(hit.path, "/api/key/lights/3/state");
        EXPECT_EQ(QString::fromUtf8(hit.body), c.sendsBody ? c.body : QString());
    }
}

// A method outside GET, PUT, POST and DELETE sends nothing, yet the handler still runs, with "{}"
// as its result rather than the synthetic error reply.
TEST_F(WorkerTest, AnUnknownMethodSendsNothing) {
    Outcome out;
    launch(server.url("/api/key/lights"), "PATCH", "{}", 0, out);
    ASSERT_TRUE(waitUntil([&] { return out.done; }));
    EXPECT_EQ(out.result, "{}");
    EXPECT_TRUE(server.hits().empty());
}

// A refused connection and the statuses 503, 429 and 404 all end in the same synthetic reply; the
// server's HTML body is never passed on.
TEST_F(WorkerTest, FailuresGiveTheSyntheticErrorReply) {
    const QString synthetic = QStringLiteral(
        R"([{"error":{"type":999,"address":"~/lumora","description":"Internal Worker Error (something went wrong connecting to your bridge)."}}])");
    EXPECT_EQ(Worker::kSyntheticErrorReply, synthetic);

    Outcome dead;
    launch("http://127.0.0.1:" + std::to_string(deadPort()) + "/api/key/lights", "GET", "", 0,
           dead);
    ASSERT_TRUE(waitUntil([&] { return dead.done; }));
    EXPECT_EQ(dead.result, synthetic);

    for (int status : {503, 429, 404}) {
        // The handler is replaced for each status, so every case's request meets only that status.
        server.setHandler([status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content("<html>busy</html>", "text/html");
        });
        Outcome out;
        launch(server.url("/api/key/lights"), "GET", "", 0, out);
        ASSERT_TRUE(waitUntil([&] { return out.done; }));
        EXPECT_EQ(out.result, synthetic) << status;
    }
}

TEST_F(WorkerTest, AReplyBeyondAnyBridgeSizeIsCutOffAsAFailure) {
    // The body is 1024 bytes over the cap; the 20 s wait allows time to transfer that much data.
    const std::string huge(HttpClient::kMaxReplyBytes + 1024, 'x');
    server.setHandler([&](const httplib::Request&, httplib::Response& res) {
        res.set_content(huge, "text/plain");
    });
    Outcome out;
    launch(server.url("/api/key"), "GET", "", 0, out);
    ASSERT_TRUE(waitUntil([&] { return out.done; }, 20000));
    EXPECT_EQ(out.result, Worker::kSyntheticErrorReply);

    // Just under the limit is still read.
    HttpClient client;
    // The cap is inclusive: a 1000-byte body is read under a limit of 1000 and refused under 999.
    // A refused reply carries an empty body, not the part read so far.
    client.setMaxReplyBytes(1000);
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1000, 'y'), "text/plain");
    });
    EXPECT_TRUE(client.get(server.url("/ok")).ok);
    client.setMaxReplyBytes(999);
    const auto cut = client.get(server.url("/cut"));
    EXPECT_FALSE(cut.ok);
    EXPECT_TRUE(cut.body.empty());
}

TEST_F(WorkerTest, ASlowBridgeIsWaitedFor) {
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        // The answer comes after 600 ms, so the result shows that the worker's default limits
        // allow a reply that slow.
        std::this_thread::sleep_for(600ms);
        res.set_content("[{\"success\":{\"/lights/1/state/on\":true}}]", "application/json");
    });
    Outcome out;
    const auto start = Clock::now();
    launch(server.url("/api/key/lights/1/state"), "PUT", R"({"on":true})", 0, out);
    ASSERT_TRUE(waitUntil([&] { return out.done; }));
    EXPECT_GE(ms(out.at - start), 600);
    EXPECT_EQ(out.result, "[{\"success\":{\"/lights/1/state/on\":true}}]");
}

// A type 201 "Device is set to off" error makes the worker send one extra PUT of {"on":true} to
// the same path. The original change is not sent again, and the handler gets the first reply.
TEST_F(WorkerTest, ALightThatIsOffIsSwitchedOnButTheChangeIsNotResent) {
    const std::string offReply =
        R"([{"error":{"type":201,"address":"/lights/2/state/bri","description":"parameter, bri, is not modifiable. Device is set to off."}}])";
    // Only the exact switch-on body gets a success, so any resend of the bri change would show up
    // as a third hit.
    server.setHandler([&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.body == R"({"on":true})"
                            ? R"([{"success":{"/lights/2/state/on":true}}])"
                            : offReply,
                        "application/json");
    });
    Outcome out;
    launch(server.url("/api/key/lights/2/state"), "PUT", R"({"bri":120})", 0, out);
    ASSERT_TRUE(waitUntil([&] { return out.done; }));
    EXPECT_EQ(out.result.toStdString(), offReply);
    const auto hits = server.hits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].body, R"({"bri":120})");
    EXPECT_EQ(hits[1].method, "PUT");
    EXPECT_EQ(hits[1].path, "/api/key/lights/2/state");
    EXPECT_EQ(hits[1].body, R"({"on":true})");
}

TEST_F(WorkerTest, ARequestThatSwitchesOffIsNotUndoneByTheSwitchOn) {
    const std::string offReply =
        R"([{"success":{"/lights/2/state/on":false}},)"
        R"({"error":{"type":201,"address":"/lights/2/state/hue","description":"parameter, hue, is not modifiable. Device is set to off."}}])";
    server.setHandler([&](const httplib::Request&, httplib::Response& res) {
        res.set_content(offReply, "application/json");
    });
    // requests is how many PUTs the server sees. A boolean "on":false anywhere in the body gives
    // 1, with no switch-on. "on":true, the string "false", or no "on" at all each give 2, the
    // second being {"on":true}.
    struct Case {
        QString body;
        std::size_t requests;
    } cases[] = {{R"({"on":false,"hue":100,"sat":20,"bri":5})", 1},
                 {R"({"hue":100,"on":false})", 1},
                 {R"({"on":true,"hue":100})", 2},
                 {R"({"on":"false","hue":100})", 2},
                 {R"({"hue":100})", 2}};
    for (const Case& c : cases) {
        const std::size_t before = server.hits().size();
        Outcome out;
        launch(server.url("/api/key/lights/2/state"), "PUT", c.body, 0, out);
        ASSERT_TRUE(waitUntil([&] { return out.done; }));
        EXPECT_EQ(out.result.toStdString(), offReply);
        const auto hits = server.hits();
        ASSERT_EQ(hits.size() - before, c.requests) << c.body.toStdString();
        // The first request carries the caller's body exactly as given, member order included.
        EXPECT_EQ(hits[before].body, c.body.toStdString());
        if (c.requests == 2) {
            EXPECT_EQ(hits[before + 1].body, R"({"on":true})");
        }
    }
}

TEST_F(WorkerTest, AFailedSwitchOnReplacesTheReplyWithTheSyntheticError) {
    server.setHandler([](const httplib::Request& req, httplib::Response& res) {
        // The switch-on alone is answered with status 500. That failure replaces the 201 reply of
        // the first request with the synthetic error.
        if (req.body == R"({"on":true})") res.status = 500;
        res.set_content(
            R"([{"error":{"type":201,"address":"/lights/2/state/hue","description":"parameter, hue, is not modifiable. Device is set to off."}}])",
            "application/json");
    });
    Outcome out;
    launch(server.url("/api/key/lights/2/state"), "PUT", R"({"hue":100})", 0, out);
    ASSERT_TRUE(waitUntil([&] { return out.done; }));
    EXPECT_EQ(out.result, Worker::kSyntheticErrorReply);
}

TEST_F(WorkerTest, StartDelay) {
    for (int delay : {0, 250}) {
        Outcome out;
        const auto start = Clock::now();
        // The time runs from before the launch to the request's arrival at the server, so it
        // covers both the delay and the thread's start.
        launch(server.url("/api/key/lights"), "GET", "", delay, out);
        ASSERT_TRUE(waitUntil([&] { return out.done; }));
        const long left = ms(server.hits().back().arrival - start);
        EXPECT_GE(left, delay);
        // What matters is that the delay is kept, not that a loaded machine
        // schedules the thread at once: far less than a second delay more.
        EXPECT_LE(left, delay + 400) << "delay " << delay;
    }
}

TEST_F(WorkerTest, ShutdownEndsStartDelaysAtOnce) {
    Outcome out;
    // A 10 s start delay is interrupted by the shutdown request after 100 ms. All workers end
    // within 200 ms, not after the delay, and the handler still runs afterwards.
    launch(server.url("/api/key/lights"), "GET", "", 10000, out);
    std::this_thread::sleep_for(100ms);
    const auto stop = Clock::now();
    Shutdown::request();
    ASSERT_TRUE(ThreadRegistry::waitForAll(2000ms));
    EXPECT_LT(ms(Clock::now() - stop), 200);
    ASSERT_TRUE(waitUntil([&] { return out.done; }));
}

TEST_F(WorkerTest, ShutdownAbortsARequestThatNeverAnswers) {
    // Shared by value with the server's handler, so the flag stays valid for the server thread
    // even after this test's locals are gone.
    auto release = std::make_shared<std::atomic<bool>>(false);
    server.setHandler([release](const httplib::Request&, httplib::Response& res) {
        // The server would hold the request for up to 2 s (200 × 10 ms). The shutdown must cut it
        // off within 300 ms and yield the synthetic reply.
        for (int i = 0; i < 200 && !*release; ++i) std::this_thread::sleep_for(10ms);
        res.set_content("[]", "application/json");
    });
    Outcome out;
    launch(server.url("/api/key/lights"), "GET", "", 0, out);
    ASSERT_TRUE(waitUntil([&] { return server.hits().size() == 1; }));
    const auto stop = Clock::now();
    Shutdown::request();
    ASSERT_TRUE(ThreadRegistry::waitForAll(2000ms));
    EXPECT_LT(ms(Clock::now() - stop), 300);
    ASSERT_TRUE(waitUntil([&] { return out.done; }));
    EXPECT_EQ(out.result, Worker::kSyntheticErrorReply);
    *release = true;
}

TEST_F(WorkerTest, AHandlerWhoseObjectIsGoneIsSkipped) {
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        // The 150 ms answer gives delete owner time to run before the reply arrives. The handler
        // is then skipped, yet the worker still leaves the registry.
        std::this_thread::sleep_for(150ms);
        res.set_content("[]", "application/json");
    });
    Outcome out;
    auto* owner = new QObject;
    launch(server.url("/api/key/groups/3"), "DELETE", "", 0, out, owner);
    delete owner;  // e.g. the group was removed while its request ran
    ASSERT_TRUE(waitUntil([] { return ThreadRegistry::count() == 0; }));
    EXPECT_FALSE(out.done);

    // Without a handler the worker still runs and frees itself.
    Worker::launch(QString::fromStdString(server.url("/api/key/lights")), "GET", "", 0, nullptr,
                   nullptr);
    ASSERT_TRUE(waitUntil([&] { return server.hits().size() == 2; }));
}

TEST(SleepX, WaitsOnTheGuiThreadWhileEventsRunAndEndsAtShutdown) {
    Shutdown::reset();
    bool ticked = false;
    // A 20 ms timer fires during a 120 ms SleepX, which shows that events run while it waits. The
    // second half shows that a shutdown requested at 30 ms ends a 5000 ms SleepX within 200 ms.
    QTimer::singleShot(20, [&] { ticked = true; });
    auto start = Clock::now();
    SleepX(120);
    EXPECT_GE(ms(Clock::now() - start), 120);
    EXPECT_TRUE(ticked);

    QTimer::singleShot(30, [] { Shutdown::request(); });
    start = Clock::now();
    SleepX(5000);
    EXPECT_LT(ms(Clock::now() - start), 200);
    // Leaves no shutdown behind for later tests, since this test has no fixture to reset it.
    Shutdown::reset();
}

TEST(HttpClient, TheReadTimeoutBoundsTheWaitForReplyData) {
    TestHttpServer server;
    auto release = std::make_shared<std::atomic<bool>>(false);
    server.setHandler([release](const httplib::Request&, httplib::Response& res) {
        // The reply would take up to 1 s, so the 300 ms read time-out ends the call first with
        // kReadTimedOut. Setting release afterwards lets the server's handler finish at once.
        for (int i = 0; i < 100 && !*release; ++i) std::this_thread::sleep_for(10ms);
        res.set_content("<root/>", "text/xml");
    });
    HttpClient client;
    client.setReadTimeout(300);
    client.setConnectTimeout(2000);
    auto start = Clock::now();
    const auto late = client.get(server.url("/description.xml"));
    const long waited = ms(Clock::now() - start);
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(late.error, HttpClient::kReadTimedOut);
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 600);
    *release = true;

    // The same client is usable afterwards, and a prompt reply is read whole.
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        res.set_content("<root/>", "text/xml");
    });
    const auto prompt = client.get(server.url("/description.xml"));
    EXPECT_TRUE(prompt.ok) << prompt.error;
    EXPECT_EQ(prompt.body, "<root/>");
}

namespace {
// A fixed raw reply whose Content-Length of 2 matches the "[]" body, so the client can reuse the
// connection after reading it.
const std::string kEmptyReply =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n[]";
}  // namespace

// The read clock runs from the moment each request is sent, so a peer that
// keeps the connection and stalls on the second request is cut off as well.
TEST(HttpClient, TheReadTimeoutHoldsOnAKeptAliveConnection) {
    // The first request (index 0) is answered and the connection is kept. Any later request stalls
    // for up to 6 s and then the connection is closed.
    RawHttpServer server([](RawHttpServer& s, int fd, int index) {
        if (index == 0) {
            RawHttpServer::send(fd, kEmptyReply);
            return true;  // keep the connection
        }
        s.pause(6000ms);
        return false;
    });
    HttpClient client;
    client.setReadTimeout(300);
    client.setConnectTimeout(2000);
    const auto first = client.get(server.url("/description.xml"));
    ASSERT_TRUE(first.ok) << first.error;
    const auto start = Clock::now();
    const auto second = client.get(server.url("/description.xml"));
    const long waited = ms(Clock::now() - start);
    // A single connection proves the stalled request went over the reused socket, so the read
    // time-out is shown to apply there too.
    EXPECT_EQ(server.connections(), 1) << "the second request must reuse the connection";
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.error, HttpClient::kReadTimedOut);
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 1000);
}

// One byte just inside each read time-out: the reply deadline ends it.
TEST(HttpClient, ATrickledReplyEndsAtTheReplyDeadline) {
    // The headers promise 1000 bytes, then one byte follows every 150 ms, each gap inside the 300
    // ms read time-out. Only the whole-reply deadline, kReadsPerReply × 300 ms, can end the call.
    // The loop stops early if pause returns false.
    RawHttpServer server([](RawHttpServer& s, int fd, int) {
        RawHttpServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        for (int i = 0; i < 40 && s.pause(150ms); ++i) RawHttpServer::send(fd, "x");
        return false;
    });
    HttpClient client;
    client.setReadTimeout(300);
    client.setConnectTimeout(2000);
    EXPECT_EQ(client.replyDeadline(), HttpClient::kReadsPerReply * 300);
    const auto start = Clock::now();
    const auto reply = client.get(server.url("/api/key"));
    const long waited = ms(Clock::now() - start);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, HttpClient::kReplyTooSlow);
    EXPECT_GE(waited, HttpClient::kReadsPerReply * 300 - 10);
    EXPECT_LT(waited, HttpClient::kReadsPerReply * 300 + 700);
}

// A peer that answers nothing at all: connecting and the whole request are bounded.
TEST(HttpClient, ConnectTimeoutAndTotalLimit) {
    // Nothing accepts and the queue is full: new connections hang in the handshake.
    RawHttpServer full(nullptr, 0);
    // Four non-blocking connects fill the queue of a listener that never accepts, so the client's
    // own connect stays in the handshake. The 50 ms sleep gives those connects time to take their
    // places.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(full.port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(50ms);
    HttpClient client;
    // Only the 300 ms connect time-out ends the call; the check allows up to 1500 ms for a loaded
    // machine and does not look at which error is reported.
    client.setConnectTimeout(300);
    auto start = Clock::now();
    const auto refused = client.get(full.url("/"));
    long waited = ms(Clock::now() - start);
    EXPECT_FALSE(refused.ok);
    EXPECT_GE(waited, 250);
    EXPECT_LT(waited, 1500);
    for (int fd : fillers) ::close(fd);

    // pause is always followed by returning false: each connection stalls for up to 10 s and is
    // then closed.
    RawHttpServer stalls([](RawHttpServer& s, int, int) { return s.pause(10000ms) && false; });
    HttpClient patient;  // no read time-out: only the total limit ends the wait
    // With only a 500 ms total limit set, the call ends with kTotalLimitReached after between 490
    // and 1500 ms.
    patient.setTotalLimit(500);
    start = Clock::now();
    const auto stalled = patient.get(stalls.url("/"));
    waited = ms(Clock::now() - start);
    EXPECT_FALSE(stalled.ok);
    EXPECT_EQ(stalled.error, HttpClient::kTotalLimitReached);
    EXPECT_GE(waited, 490);
    EXPECT_LT(waited, 1500);
}

// A bridge that accepts and stalls no longer collects one thread per request.
TEST_F(WorkerTest, WorkersEndWithTheSyntheticReplyAtTheirLimit) {
    RawHttpServer stalls([](RawHttpServer& s, int, int) { return s.pause(10000ms) && false; });
    // Shortens the worker's connect and total limits to 300 and 800 ms for this test only.
    Worker::setRequestLimits(300, 800);
    Outcome out;
    const auto start = Clock::now();
    launch(stalls.url("/api/key/lights"), "GET", "", 0, out);
    const bool done = waitUntil([&] { return out.done; }, 5000);
    // The defaults are restored before the ASSERT, which would otherwise return early and leave
    // the short limits in place for later tests.
    Worker::setRequestLimits(Worker::kConnectTimeoutMs, Worker::kTotalLimitMs);
    ASSERT_TRUE(done);
    EXPECT_EQ(out.result, Worker::kSyntheticErrorReply);
    // The reply comes no sooner than the 800 ms total limit.
    EXPECT_GE(ms(out.at - start), 790);
    EXPECT_LT(ms(out.at - start), 2500);
}

// When no thread can be started, the handler still runs (with the synthetic
// reply) and the worker is not left listed.
TEST_F(WorkerTest, AThreadThatCannotStartStillCompletes) {
    Outcome out;
    // Built directly rather than through launch, so its stack size can be set before begin starts
    // the thread.
    auto* w = new Worker(QString::fromStdString(server.url("/api/key/lights")), "GET", "", 0);
    w->setStackSize(1);  // below any platform minimum: the thread cannot be created
    w->setCompletion(nullptr, [&out](Worker* sender) {
        out.done = true;
        out.result = sender->FResult;
    });
    // Thread creation fails, yet the handler gets the synthetic reply, no request is sent, and
    // TearDown's registry check shows the worker was removed from the list.
    w->begin();
    ASSERT_TRUE(waitUntil([&] { return out.done; }));
    EXPECT_EQ(out.result, Worker::kSyntheticErrorReply);
    EXPECT_TRUE(server.hits().empty());
}

// Effect and audio threads launch workers for objects living on the GUI
// thread: the handler runs there, and is skipped when its owner is gone.
TEST_F(WorkerTest, LaunchingFromAnotherThreadIsSafe) {
    // The 100 ms answer gives the test time to delete doomed before either reply is handled.
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(100ms);
        res.set_content("[]", "application/json");
    });
    Outcome kept, dropped;
    QThread* handlerThread = nullptr;
    auto* owner = new QObject;
    auto* doomed = new QObject;
    // Stands in for an effect thread that launches two workers, one owned by owner and one by
    // doomed. It is joined before doomed is deleted.
    std::thread effect([&] {
        Worker::launch(QString::fromStdString(server.url("/api/key/lights/1/state")), "PUT",
                       R"({"on":true})", 0, owner, [&](Worker* w) {
                           kept.done = true;
                           kept.result = w->FResult;
                           handlerThread = QThread::currentThread();
                       });
        launch(server.url("/api/key/lights/2/state"), "PUT", R"({"on":true})", 0, dropped, doomed);
    });
    effect.join();
    delete doomed;  // gone before the GUI thread handled anything
    ASSERT_TRUE(waitUntil([&] { return kept.done && ThreadRegistry::count() == 0; }));
    EXPECT_EQ(kept.result, "[]");
    // The handler ran on the application's main thread, not on the launching thread.
    EXPECT_EQ(handlerThread, QCoreApplication::instance()->thread());
    EXPECT_FALSE(dropped.done);
    // Both requests were sent, even though the handler of the second was skipped.
    EXPECT_EQ(server.hits().size(), 2u);
    delete owner;
}
