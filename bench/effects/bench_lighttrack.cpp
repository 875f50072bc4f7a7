// A 25-light "infinity" light track with 150 ms pauses, played for 60 s on a
// simulated bridge at capacity that runs as its own process, so the CPU
// figure is the program's alone. From the simulator's journal:
//  1. requests per second that reached the bridge, against the track's
//     intended rate (25 requests per 25 x 150 ms);
//  2. the timing error of the pauses: each gap between two consecutive
//     arrivals against its 150 ms (median and 95th percentile);
//  3. the program's CPU while it plays (% of one core).
// An argument sets another duration in seconds.
#include <sys/resource.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/mainform.h"
#include "bridge_api/httpclient.h"
#include "bridge_api/threadregistry.h"
#include "discovery/bridgeregistry.h"
#include "effects/tbridgeeffectlighttrack.h"
#include "model/tbridge.h"
#include "sim/options.h"
#include "support/qtwait.h"
#include "support/scripteddialogs.h"
#include "ui/appoptions.h"
#include "ui/dialogs.h"

using Clock = std::chrono::steady_clock;

namespace {
// User plus system CPU time of this process in seconds, e.g. 1 s 600000 us user and 0 s 500000 us
// system give 2.1.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Nearest rank with rounding, at index round(p × (n − 1)): for n = 11 and p = 0.95 that is 9.5 +
// 0.5, so index 10, the maximum. An empty vector gives NaN.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    HttpClient::globalInit();
    // Any argument is held to at least 5 s; one that isn't a number makes atoi return 0, which
    // also gives 5.
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const int lights = 25;
    const int pauseMs = 150;

    QProcess simulator;
    // Port 0 lets the simulator pick a port; its address and serial are then read from the line it
    // prints.
    simulator.start(LUMORA_SIM_EXE, {"--fixture", "large", "--whitelist", sim::kLumoraKey,
                                     "--quiet", "--port", "0"});
    QString address, serial;
    const QRegularExpression first("bridge .* at (127\\.0\\.0\\.1:\\d+) serial (\\w+)");
    // Reads lines until one matches or 10 s pass without output; if several lines in one batch
    // match, the last one wins.
    while (address.isEmpty() && simulator.waitForReadyRead(10000)) {
        while (simulator.canReadLine()) {
            const auto m = first.match(QString::fromUtf8(simulator.readLine()));
            if (m.hasMatch()) {
                address = m.captured(1);
                serial = m.captured(2);
            }
        }
    }
    if (address.isEmpty()) {
        std::printf("light track: the simulated bridge did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    BridgeRegistry registry;
    registry.load(dir.path());
    // The registry names only this bridge, so start-up loads it from its last address.
    registry.setLastIp(serial, address);
    registry.save();
    installDialogs(std::make_unique<ScriptedDialogs>());
    const AppOptions options = AppOptions::parse(
        QStringList{"lumora", "--data-dir", dir.path(), "--discovery-url",
                    "http://127.0.0.1:9/api/nupnp", "--ssdp-target", "127.0.0.1:9", "--mdns-target",
                    "127.0.0.1:9", "--audio-output", "null"},
        {}, dir.path());
    int status = 0;
    {
        TMainForm window(options);
        window.show();
        QApplication::processEvents();
        if (window.bridges().isEmpty()) {
            std::printf("light track: the bridge did not load\n");
            return 1;
        }
        TBridge* bridge = window.bridges().first();
        TBridgeEffectLighttrack* page = bridge->Effects.Lighttrack;
        window.TTree->setCurrentItem(page->EffectLighttrackTreeviewItem);
        QStringList numbers;
        for (int i = 1; i <= lights; ++i) numbers << QString::number(i);
        // The track text gives all 25 light numbers, with the pause filled into two fields through
        // %2.
        page->EffectControls.mLighttrack->setPlainText(
            QStringLiteral("[%1];%2;[];1000;bg;true;0;360;0;254;0;254;4;4;none;none;0;100;%2\n"
                           "infinity")
                .arg(numbers.join(','), QString::number(pauseMs)));

        HttpClient http;
        http.setReadTimeout(10000);
        const std::string base = "http://" + address.toStdString();
        // The fixed 500 ms wait lets replies to loading traffic arrive first, and the DELETE then
        // empties the journal so it holds only playback.
        waitUntil([] { return false; }, 500);  // what loading sent has been answered
        http.request("DELETE", base + "/sim/journal");

        const double cpu0 = cpuSeconds();
        const auto wall0 = Clock::now();
        // The simulator stamps arrivals on the same monotonic clock.
        const std::int64_t started =
            std::chrono::duration_cast<std::chrono::microseconds>(wall0.time_since_epoch()).count();
        page->EffectControls.bLighttrack_Start->click();
        // Plays for the fixed duration while pumping events; the predicate is never true.
        waitUntil([] { return false; }, seconds * 1000);
        // CPU and wall time are taken before Stop, so stopping isn't counted.
        const double cpu = cpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        // The second click stops the track. stopMs is the time until Start is enabled again,
        // checked for up to 5 s.
        page->EffectControls.bLighttrack_Start->click();
        const auto stopAt = Clock::now();
        waitUntil([&] { return page->EffectControls.bLighttrack_Start->isEnabled(); }, 5000);
        const double stopMs =
            std::chrono::duration<double, std::milli>(Clock::now() - stopAt).count();

        const HttpResponse r = http.get(base + "/sim/journal");
        const auto journal = r.ok ? parseJson(r.body) : std::nullopt;
        if (!journal || !journal->is_array()) {
            std::printf("light track: the journal could not be read\n");
            status = 1;
        } else {
            std::vector<std::int64_t> at;
            for (const auto& e : *journal) {
                const std::string path = e.value("path", "");
                const std::string body = e.value("body", "");
                // Only PUTs to lights whose body carries a transitiontime count as track steps.
                if (e.value("method", "") == "PUT" && path.find("/lights/") != std::string::npos &&
                    body.find("transitiontime") != std::string::npos)
                    at.push_back(e.value("arrival_us", std::int64_t{0}));
            }
            // Sorted so that each gap is between consecutive arrivals.
            std::sort(at.begin(), at.end());
            std::vector<double> errors;
            double late = 0;
            for (std::size_t i = 1; i < at.size(); ++i) {
                // Each gap is in ms. The error is its absolute distance from 150, while late sums
                // the signed differences: gaps of 152 and 149 give errors 2 and 1 and a mean drift
                // of +0.5 ms.
                const double gap = static_cast<double>(at[i] - at[i - 1]) / 1000.0;
                errors.push_back(std::abs(gap - pauseMs));
                late += gap - pauseMs;
            }
            // The span runs from the Start click to the last arrival. For example, 400 requests
            // over 60 s give 6.667 per second, against an intended 1000 / 150 = 6.667.
            const double span = at.empty() ? 0 : static_cast<double>(at.back() - started) / 1e6;
            const double intended = 1000.0 / pauseMs;
            std::printf(
                "light track of %d lights, %d ms pauses, \"infinity\", %d s: %zu requests reached "
                "the bridge, %.3f per second (intended %.3f: %.2f %% of it)\n",
                lights, pauseMs, seconds, at.size(), static_cast<double>(at.size()) / span,
                intended, 100.0 * static_cast<double>(at.size()) / span / intended);
            std::printf(
                "light track: pause error between consecutive arrivals: median %.2f ms, 95th "
                "percentile %.2f ms, max %.2f ms, mean drift %+.3f ms per pause\n",
                percentile(errors, 0.5), percentile(errors, 0.95),
                errors.empty() ? NAN : *std::max_element(errors.begin(), errors.end()),
                errors.empty() ? NAN : late / static_cast<double>(errors.size()));
            std::printf(
                "light track: program CPU while playing %.2f %% of one core (%.2f s in %.1f s, "
                "simulator excluded); Stop took %.1f ms\n",
                100.0 * cpu / wall, cpu, wall, stopMs);
        }
        // Close, then the wait for registered threads, then posted events run before the window is
        // destroyed at the end of the block.
        window.close();  // asks every thread to end
        ThreadRegistry::waitForAll(std::chrono::seconds(5));
        QCoreApplication::sendPostedEvents();
    }
    // The simulator process is stopped only after the window and its threads are gone.
    simulator.terminate();
    simulator.waitForFinished(5000);
    return status;
}
