// Searching a bridge for new lights and sensors: start, poll once a second,
// then load what was found through the start-up loaders.
#include <QProgressBar>
#include <QPushButton>

#include "bridge_api/deferredcommand.h"
#include "model/appcontext.h"
#include "model/tbridge.h"

namespace {
constexpr int kBarMaximum = 120;
constexpr int kMaxLoggedReply = 4096;

QString kindText(bool lights) {
    return lights ? QStringLiteral("lights") : QStringLiteral("sensors");
}
}  // namespace

// Both search buttons share searchClick; the flag picks the lights or the sensors set of timers,
// bars, counters and running flags.
void TBridge::bSearch4BulbsClick() {
    searchClick(true);
}

void TBridge::bSearch4SensorsClick() {
    searchClick(false);
}

// The argument is inverted into the running flag: passing false marks a light search as running,
// which disables both buttons through updateSearchButtons.
void TBridge::setSearch4BulbsEnabled(bool on) {
    search4BulbsRunning = !on;
    updateSearchButtons();
}

void TBridge::setSearch4SensorsEnabled(bool on) {
    search4SensorsRunning = !on;
    updateSearchButtons();
}

// The enabled flags and tooltips come only from the two running flags, so callers change those
// flags and then call this. If both flags were set, the lights message would win.
void TBridge::updateSearchButtons() {
    // One search at a time: the bridge opens its network for one of them.
    const bool idle = !search4BulbsRunning && !search4SensorsRunning;
    search4BulbsEnabled = idle;
    search4SensorsEnabled = idle;
    const QString why = search4BulbsRunning ? QStringLiteral("The bridge is searching for lights.")
                        : search4SensorsRunning
                            ? QStringLiteral("The bridge is searching for sensors.")
                            : QString();
    // A null button pointer is skipped, but the enabled flags above are still updated.
    for (QPushButton* b : {bSearch4Bulbs, bSearch4Sensors}) {
        if (!b) continue;
        b->setEnabled(idle);
        b->setToolTip(why);
    }
}

// A click while either search runs is ignored. Otherwise it marks this kind running, resets its
// poll count to zero, disables both buttons, empties the bar and restarts the kind's start timer.
// searchDelayed stops that timer before sending the request.
void TBridge::searchClick(bool lights) {
    if (search4BulbsRunning || search4SensorsRunning) return;
    (lights ? search4BulbsRunning : search4SensorsRunning) = true;
    (lights ? search4BulbsPolls : search4SensorsPolls) = 0;
    updateSearchButtons();
    if (QProgressBar* bar = lights ? pbSearch4Bulbs : pbSearch4Sensors) bar->setValue(0);
    (lights ? tSearch4Bulbs : tSearch4Sensors)->restart();
}

// Stopping the timer first makes it fire only once per click. The POST goes to /lights or /sensors
// with an empty JSON object, and its reply reaches searchReturn.
void TBridge::searchDelayed(bool lights) {
    (lights ? tSearch4Bulbs : tSearch4Sensors)->stop();
    DoWorker(
        apiUrl(QLatin1Char('/') + kindText(lights)), QStringLiteral("POST"), QStringLiteral("{}"),
        [this, lights](Worker* w) { searchReturn(lights, w); }, 0);
}

// The whole reply is handed to readSearchStart together with the path it should confirm. A started
// search is polled at once. Otherwise the running flag is cleared, so the buttons return after a
// refused or unreadable start.
void TBridge::searchReturn(bool lights, Worker* sender) {
    const QString reply = sender->FResult;
    m_context.Add2Log(reply.left(kMaxLoggedReply));
    const SearchStart start = readSearchStart(reply, QLatin1Char('/') + kindText(lights));
    if (start.started) {
        searchPoll(lights);
        return;
    }
    // The "No luck" line is written only when the parser found the entry but it did not report a
    // start.
    if (start.found)
        m_context.Add2Log(
            QStringLiteral("No luck searching for %1 %2.").arg(kindText(lights), F_mac));
    // Nothing is searching: the button may start another try.
    (lights ? search4BulbsRunning : search4SensorsRunning) = false;
    updateSearchButtons();
}

// The poll timer is stopped so that it does not fire a second GET of /lights/new or /sensors/new
// while one is pending.
void TBridge::searchPoll(bool lights) {
    (lights ? tSearch4bulbs2 : tSearch4Sensors2)->stop();
    DoWorker(
        apiUrl(QStringLiteral("/%1/new").arg(kindText(lights))), QStringLiteral("GET"), QString(),
        [this, lights](Worker* w) { searchPollReturn(lights, w); }, 0);
}

// Each reply is one of three cases. Active counts a poll and waits for the next one, Failed gives
// up, and Ended falls through to loading what was found.
void TBridge::searchPollReturn(bool lights, Worker* sender) {
    const SearchPoll poll = readSearchPoll(sender->FResult);
    QProgressBar* bar = lights ? pbSearch4Bulbs : pbSearch4Sensors;
    int& polls = lights ? search4BulbsPolls : search4SensorsPolls;
    bool& running = lights ? search4BulbsRunning : search4SensorsRunning;
    switch (poll.kind) {
        case SearchPoll::Active:
            ++polls;
            // The bar value is capped: after 130 polls it shows 120, not 130.
            if (bar) bar->setValue(std::min(polls, kBarMaximum));
            // Once maxSearchPolls replies have said Active, waiting stops even though the bridge
            // still reports the search. Clearing running brings the buttons back.
            if (polls >= maxSearchPolls) {
                m_context.Add2Log(
                    QStringLiteral("Stopped waiting for the search for new %1 after %2 polls: "
                                   "the bridge still reports it active.")
                        .arg(kindText(lights))
                        .arg(polls));
                running = false;
                updateSearchButtons();
                return;
            }
            (lights ? tSearch4bulbs2 : tSearch4Sensors2)->restart();
            return;
        case SearchPoll::Failed:
            m_context.Add2Log(QStringLiteral("Searching for new %1 failed: %2")
                                  .arg(kindText(lights), poll.error));
            running = false;
            updateSearchButtons();
            return;
        case SearchPoll::Ended:
            break;
    }
    // The running flag is not cleared on this path, unlike Active at its limit and Failed.
    m_context.Add2Log(QStringLiteral("Ready searching."));
    if (bar) bar->setValue(kBarMaximum);
    // The loaders enable the search again, also when they fail.
    QString error;
    if (lights) {
        if (!LoadBulbs(true, &error))
            m_context.Add2Log(QStringLiteral("Could not read new lights.") + error);
        // The copy list is refilled whether or not LoadBulbs succeeded. The loader's error text is
        // appended directly after the message.
        FillCbCopyFromOnBulbs();
    } else if (!LoadSensors(true, &error)) {
        m_context.Add2Log(QStringLiteral("Could not read new sensors.") + error);
    }
}
