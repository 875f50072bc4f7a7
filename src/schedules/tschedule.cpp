/*
 * TSchedule is one bridge schedule shown as a tree item and an edit page built on first request.
 * Its fields come from the bridge's JSON through readSchedule, read against the process-wide zone
 * from localZone. A countdown hides the schedule once its deadline passes. Logging and requests go
 * through FBridge, which SetBridge sets, together with the tree item and the timers, so SetBridge
 * follows construction before anything else. Edits and deletes are sent as spaced PUT and DELETE
 * workers. Their replies come back through EditScheduleReturn and the second call of
 * bDeleteScheduleClick, which rebuild the fields or hide the schedule.
 */
#include "schedules/tschedule.h"

#include <QComboBox>
#include <QDateTime>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <mutex>

#include "bridge_api/deferredcommand.h"
#include "bridge_api/worker.h"
#include "model/appcontext.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "ui/dialogs.h"
#include "ui/pagehost.h"

using namespace pagekit;

namespace {
std::int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}
}  // namespace

const schedtime::Zone& TSchedule::localZone() {
    // Read again only when TZ changes.
    static std::mutex lock;
    static std::string key = "\x01";
    static schedtime::Zone zone;
    // The zone is static and shared, so the lock covers both the check and the reload. The
    // returned reference stays valid, but a later call after TZ changes replaces what it refers
    // to.
    const std::lock_guard<std::mutex> guard(lock);
    const char* tz = std::getenv("TZ");
    // The key records whether TZ is set and its text, so any change, including unsetting TZ,
    // reloads the zone.
    const std::string now = tz ? std::string("=") + tz : std::string();
    if (now != key) {
        zone = schedtime::Zone::system();
        key = now;
    }
    return zone;
}

TSchedule::TSchedule(const OrderedJson& JSO, QObject* parent) : QObject(parent) {
    QStringList lines;
    // Fills the ScheduleFields base in one assignment. Messages are kept in m_readLog, since there
    // is no bridge to log them to yet.
    static_cast<ScheduleFields&>(*this) = readSchedule(JSO, localZone(), nowMs() / 1000, lines);
    m_readLog = lines;
}

void TSchedule::log(const QString& text) const {
    FBridge->context().Add2Log(text);
}

void TSchedule::SetBridge(TBridge* Val) {
    FBridge = Val;
    // Messages from reading go out once the bridge's log is available.
    for (const QString& line : m_readLog) log(line);
    m_readLog.clear();
    schSchedTreeItem = Val->context().pages().addTreeItem(Val->bSchedulesTreeItem, FName, this);
    // Single-shot and owned by this object, so it is destroyed along with the schedule.
    EditScheduleControls.tmrDestruct = new QTimer(this);
    EditScheduleControls.tmrDestruct->setSingleShot(true);
    connect(EditScheduleControls.tmrDestruct, &QTimer::timeout, this,
            &TSchedule::tmrDestructOnTimer);
    // Edits are sent 100 ms after a valid click. EditScheduleDelayed does the sending.
    EditScheduleControls.tEditSchedule = new DeferredCommand(
        100, [this] { EditScheduleDelayed(); }, this);
    // Comes last because armCountdown does nothing without the timer created above.
    armCountdown();
}

QString TSchedule::scheduleUrl() const {
    return FBridge->apiUrl(QStringLiteral("/schedules/%1").arg(Fschedulenum));
}

Worker* TSchedule::DoWorker(const QString& sUrl, const QString& sMeth, int idelay,
                            void (TSchedule::*nOnReturn)(Worker*), const QString& sParams) {
    Worker::Handler handler;
    // The member pointer becomes a handler called on this object. A null one leaves the worker
    // with no handler.
    if (nOnReturn) handler = [this, nOnReturn](Worker* w) { (this->*nOnReturn)(w); };
    // lastthreadcreate spaces requests across the bridge. track ties the worker to this schedule.
    return FBridge->track(
        startSpacedWorker(FBridge->lastthreadcreate, RequestSpacer::Owner::Schedule, sUrl, sMeth,
                          sParams, idelay, this, std::move(handler)),
        this);
}

qint64 TSchedule::requestWaitingMs() const {
    return FBridge->waitingMs(this);
}

// ---- countdown and hiding ----

void TSchedule::armCountdown() {
    QTimer* t = EditScheduleControls.tmrDestruct;
    // Does nothing before SetBridge has created the timer, or once the schedule is hidden.
    if (!t || F_Destroyed) return;
    destructAtMs = scheduleDeadlineMs(*this, localZone());
    // No deadline means the schedule never expires: FDestruct is set to -1 and any countdown
    // stops.
    if (!destructAtMs) {
        FDestruct = -1;
        t->stop();
        return;
    }
    FDestruct = *destructAtMs - nowMs();
    // Starts the first step, or hides at once when the deadline has already passed.
    tmrDestructOnTimer();
}

void TSchedule::tmrDestructOnTimer() {
    QTimer* t = EditScheduleControls.tmrDestruct;
    if (t) t->stop();
    if (F_Destroyed || !destructAtMs) return;
    // 64-bit milliseconds to the moment; long waits go in steps a timer can hold.
    const qint64 left = *destructAtMs - nowMs();
    if (left > 0) {
        // Each timeout recomputes what is left. For example, a deadline 40 days away is reached in
        // steps of at most kMaxCountdownStepMs.
        if (t) t->start(static_cast<int>(std::min(left, kMaxCountdownStepMs)));
        return;
    }
    hide();
}

void TSchedule::hide() {
    if (EditScheduleControls.tmrDestruct) EditScheduleControls.tmrDestruct->stop();
    // Stops any later countdown, and keeps the edit button disabled from then on.
    F_Destroyed = true;
    PageHost& pages = FBridge->context().pages();
    // Checked before the page is hidden, so the view can leave it for home.
    const bool onView = ScheduleTabControl && pages.currentPage() == ScheduleTabControl;
    if (schSchedTreeItem) schSchedTreeItem->setHidden(true);
    if (onView) pages.selectHome();
    if (ScheduleTabControl) ScheduleTabControl->hide();
    if (EditScheduleControls.bEditSchedule) EditScheduleControls.bEditSchedule->setEnabled(false);
}

// ---- the edit page ----

QWidget* TSchedule::objectPage() {
    // Built on first request and reused afterwards.
    if (!ScheduleTabControl) buildPage();
    return ScheduleTabControl;
}

void TSchedule::buildPage() {
    ScheduleTabControl = FBridge->context().pages().newPage(FName);
    // A failure while building is logged instead of propagating.
    try {
        tScheduleScrollbox = scrollBox(ScheduleTabControl, QRect(8, 8, 570, 490),
                                       QStringLiteral("tScheduleScrollbox"), true);
        QWidget* box = content(tScheduleScrollbox);
        auto& c = EditScheduleControls;
        c.build(box, QStringLiteral("Update schedule"), QStringLiteral("bEditSchedule"));
        // The shared form's action button serves as the update button.
        c.bEditSchedule = c.bSchedule;
        c.bDeleteSchedule = button(box, QRect(400, 310, 145, 22), QStringLiteral("Delete schedule"),
                                   QStringLiteral("bDeleteSchedule"));
        c.show(*this);
        fillPickers();
        // A hidden schedule cannot be updated.
        c.bEditSchedule->setEnabled(!F_Destroyed);
        connect(c.bEditSchedule, &QPushButton::clicked, this, &TSchedule::bEditScheduleOnClick);
        connect(c.bDeleteSchedule, &QPushButton::clicked, this, [this] { bDeleteScheduleClick(); });
        fit(tScheduleScrollbox);
    } catch (const std::exception&) {
        log(QStringLiteral("Error loading schedule."));
    }
}

void TSchedule::fillPickers() {
    if (!EditScheduleControls.cbschedBulb) return;
    // The schedule's address is selected only on the first fill. Later refills keep the user's
    // choice.
    const bool first = EditScheduleControls.cbschedBulb->count() == 0 &&
                       EditScheduleControls.cbschedGroup->count() == 0;
    EditScheduleControls.fillPickers(FBridge);
    if (first) EditScheduleControls.selectAddress(FAddress);
}

void TSchedule::bEditScheduleOnClick() {
    auto& c = EditScheduleControls;
    // Disabled until validation fails or a reply arrives, so a second click cannot send twice.
    c.bEditSchedule->setEnabled(false);
    const QStringList failed = c.validate(true);
    for (const QString& text : failed) FBridge->context().dialogs().information(text);
    if (!failed.isEmpty()) {
        c.bEditSchedule->setEnabled(true);
        return;
    }
    // Restarting the deferred command sends once, 100 ms after the last valid click.
    c.tEditSchedule->restart();
}

void TSchedule::EditScheduleDelayed() {
    auto& c = EditScheduleControls;
    c.tEditSchedule->stop();
    // Nothing to read before the page exists.
    if (!c.cbschedBulb) return;
    const ScheduleForm form = c.read();
    QString text = schedulePattern(form);
    // A weekly interval shows as an alarm; its end time stays as it was.
    if (pattern && pattern->kind == schedtime::Kind::Interval &&
        form.tab == ScheduleForm::Tab::Alarm) {
        // The end time is shown in local time when the pattern was read from UTC.
        const schedtime::Pattern shown =
            fromUtc ? schedtime::toLocal(*pattern, localZone(), nowMs() / 1000) : *pattern;
        const QString end = QStringLiteral("/T%1:%2:%3")
                                .arg(shown.endHour, 2, 10, QLatin1Char('0'))
                                .arg(shown.endMinute, 2, 10, QLatin1Char('0'))
                                .arg(shown.endSecond, 2, 10, QLatin1Char('0'));
        // The end time goes before any 'A' part, else at the end. For example, "W124/T07:00:00"
        // becomes "W124/T07:00:00/T08:00:00".
        const qsizetype random = text.indexOf(QLatin1Char('A'));
        text.insert(random < 0 ? text.size() : random, end);
    }
    QString problem;
    if (text.isEmpty())
        problem = QStringLiteral("Please select \"Regular\", \"Alarm\", \"Timer\", \"Recurring\".");
    else if (localOutOfRange && form.tab == ScheduleForm::Tab::Regular && form.year == 0 &&
             form.month == 0 && form.day == 0)  // no date typed in place of the one it cannot show
        problem = QStringLiteral(
                      "The time \"%1\" lies outside the years 1 to 9999 in local time: please "
                      "enter a date in \"Date\".")
                      .arg(FTime);
    else
        problem = scheduleFormProblem(form);
    // Only the first problem found is shown, and the button is enabled again.
    if (!problem.isEmpty()) {
        FBridge->context().dialogs().information(problem);
        c.bEditSchedule->setEnabled(true);
        return;
    }
    // A moment the page's local time cannot name (the second 01:30 of a fall-back
    // night) goes back as the UTC moment it is, unless the user changed it.
    bool utc = false;
    // Applies only when the Regular date and rounded time are unchanged from the values read.
    if (form.tab == ScheduleForm::Tab::Regular && form.year == regularYear &&
        form.month == regularMonth && form.day == regularDay &&
        roundEven(form.regularH) == regularH && roundEven(form.regularM) == regularM &&
        roundEven(form.regularS) == regularS) {
        // The form's date and time are replaced by the UTC moment. The text is rebuilt from it,
        // and utc marks the body as a UTC time.
        if (auto moment = momentLocalTimeLoses(*this, localZone())) {
            ScheduleForm asUtc = form;
            asUtc.year = moment->year;
            asUtc.month = moment->month;
            asUtc.day = moment->day;
            asUtc.regularH = moment->hour;
            asUtc.regularM = moment->minute;
            asUtc.regularS = moment->second;
            text = schedulePattern(asUtc);
            utc = true;
        }
    }
    // Members the editor does not show (a scene, a colour temperature) stay as they were.
    const OrderedJson* original = jsonAt(command, "body");
    // The original command body lets members the form lacks pass through unchanged.
    const QString state = lightStateBody(form, original);
    const QString cmd = scheduleCommand(form, FBridge->BridgeKey, state);
    const QString body = scheduleBody(form, cmd, text, utc);
    // Kept so that a successful reply can rebuild the fields from what was sent.
    m_sent = body;
    DoWorker(scheduleUrl(), QStringLiteral("PUT"),
             FBridge->lastthreadcreate.requestedDelay(RequestSpacer::kBridgeSpacingMs),
             &TSchedule::EditScheduleReturn, body);
}

void TSchedule::EditScheduleReturn(Worker* sender) {
    bool success = false, failed = false;
    // A bridge reply is an array of objects, each holding "success" or "error".
    const auto doc = parseJson(sender->FResult);
    const QString nameKey = QStringLiteral("/schedules/%1/name").arg(Fschedulenum);
    if (doc && doc->is_array()) {
        for (const OrderedJson& element : *doc) {
            if (!element.is_object()) continue;
            if (auto s = element.find("success"); s != element.end() && s->is_object()) {
                success = true;
                // A non-blank name accepted by the bridge renames the tree item.
                if (auto n = s->find(nameKey.toStdString()); n != s->end()) {
                    const QString name = jsonText(*n);
                    if (!name.trimmed().isEmpty() && schSchedTreeItem)
                        schSchedTreeItem->setText(0, name);
                }
            }
            if (auto e = element.find("error"); e != element.end() && e->is_object()) {
                failed = true;
                if (auto d = e->find("description"); d != e->end())
                    log(QStringLiteral("Error configuring %1's %2").arg(FName, jsonText(*d)));
            }
        }
    }
    // One refused member is a failed update, whatever else the bridge accepted.
    if (success && !failed) {
        log(QStringLiteral("Schedule configured OK."));
        FBridge->context().dialogs().information(QStringLiteral("Schedule updated!"));
        // What the bridge now holds: the time pattern is local, and the countdown follows it.
        if (const auto sent = parseJson(m_sent)) {
            QStringList ignored;
            const QString keepName = FName;
            static_cast<ScheduleFields&>(*this) =
                readSchedule(*sent, localZone(), nowMs() / 1000, ignored);
            // The displayed name is kept over the name read back from the body.
            FName = keepName;
            armCountdown();
        }
    } else {
        log(QStringLiteral("Error configuring schedule."));
    }
    if (EditScheduleControls.bEditSchedule)
        EditScheduleControls.bEditSchedule->setEnabled(!F_Destroyed);
}

void TSchedule::bDeleteScheduleClick(Worker* sender) {
    auto& c = EditScheduleControls;
    // The same method sends the request (no sender) and handles its reply (with a sender), passing
    // itself as the handler.
    if (!sender) {
        if (c.bDeleteSchedule) c.bDeleteSchedule->setEnabled(false);
        DoWorker(scheduleUrl(), QStringLiteral("DELETE"), 0, &TSchedule::bDeleteScheduleClick,
                 QString());
        return;
    }
    bool deleted = false;
    QString description;
    // Any success entry counts as deleted. Only the first error description is kept.
    const bool isReply = walkReply(
        sender->FResult, [&](const QString&, const OrderedJson&) { deleted = true; },
        [&](const ReplyError& e) {
            if (description.isEmpty()) description = e.description;
        });
    if (!deleted) {
        // The schedule is still on the bridge: it stays, and can be deleted again.
        if (!isReply && description.isEmpty()) description = sender->FResult;
        const QString text = QStringLiteral("Error deleting schedule (%1).").arg(description);
        log(text);
        FBridge->context().dialogs().information(text);
        if (c.bDeleteSchedule) c.bDeleteSchedule->setEnabled(true);
        return;
    }
    log(QStringLiteral("Schedule %1(%2) deleted.").arg(FName, QString::number(Fschedulenum)));
    // Hiding leaves the object in place, with its tree item hidden and the countdown stopped.
    hide();
    FBridge->context().pages().selectHome();
}
