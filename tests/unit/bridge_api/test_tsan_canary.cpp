// Built only under ThreadSanitizer: proves that tests/tsan.supp hides no race of ours.
// A copy of this program races a worker thread against the GUI thread on purpose, with
// the suppressions the race-checked tests run with; ThreadSanitizer must report it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <string>

#include "support/spawn.h"

namespace {

constexpr const char* kChild = "LUMORA_TSAN_CANARY_CHILD";

// Shaped like a request worker: a QThread that writes its result field.
class CanaryWorker : public QThread {
public:
    int result = 0;                   // written here, read by the GUI thread: the race
    std::atomic<bool> wrote{false};   // relaxed only: orders nothing for ThreadSanitizer
    std::atomic<bool> stop{false};

protected:
    void run() override {
        for (int i = 1; !stop.load(std::memory_order_relaxed); ++i) {
            result = i;
            wrote.store(true, std::memory_order_relaxed);
        }
    }
};

int raceOnTheGuiThread() {
    CanaryWorker worker;
    int seen = 0;
    QTimer::singleShot(0, [&] {
        while (!worker.wrote.load(std::memory_order_relaxed)) QThread::yieldCurrentThread();
        seen = worker.result;
        worker.stop.store(true, std::memory_order_relaxed);
        QCoreApplication::quit();
    });
    worker.start();
    QCoreApplication::exec();
    worker.wait();
    return seen > 0 ? 0 : 3;
}

TEST(TsanCanary, ARaceOfOursIsReportedWithTheSuppressionsInForce) {
    if (std::getenv(kChild)) {
        // The copy: its exit code is ThreadSanitizer's once the race is reported.
        std::exit(raceOnTheGuiThread());
    }
    const char* options = std::getenv("TSAN_OPTIONS");
    ASSERT_NE(options, nullptr) << "run with the options of the race-checked tests";
    ASSERT_NE(std::string(options).find("suppressions="), std::string::npos) << options;
    // The report goes to the copy's standard output, which this test reads.
    ASSERT_EQ(setenv("TSAN_OPTIONS", (std::string(options) + " log_path=stdout exitcode=66").c_str(), 1), 0);
    ASSERT_EQ(setenv(kChild, "1", 1), 0);
    spawn::Process copy;
    ASSERT_TRUE(copy.start({QCoreApplication::applicationFilePath().toStdString(),
                            "--gtest_filter=TsanCanary.*"},
                           "/dev/null", true));
    std::string report;
    const int code = copy.finish(60000, &report);
    EXPECT_EQ(code, 66) << report;
    EXPECT_NE(report.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << report;
    // the worker's write, named by its line (the sanitizer builds keep line tables only)
    EXPECT_NE(report.find("test_tsan_canary.cpp"), std::string::npos) << report;
}

}  // namespace
