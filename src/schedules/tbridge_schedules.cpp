// The create-schedule form on a bridge's schedules page, and the schedule
// pickers of every page.
#include <QPushButton>
#include <algorithm>

#include "bridge_api/deferredcommand.h"
#include "bridge_api/httpclient.h"
#include "model/appcontext.h"
#include "model/jsonfields.h"
#include "model/tbridge.h"
#include "schedules/tschedule.h"
#include "ui/dialogs.h"

// bCreateSchedule is an alias for the bSchedule that build creates, so build must run first.
// fillPickers also needs the combo boxes that build creates. The DeferredCommand runs
// CreateScheduleDelayed only after bCreateScheduleOnClick restarts it.
void TBridge::buildCreateSchedule(QWidget* box) {
    auto& c = CreateScheduleControls;
    c.build(box, QStringLiteral("Create schedule"), QStringLiteral("bCreateSchedule"));
    c.bCreateSchedule = c.bSchedule;
    c.tCreateSchedule = new DeferredCommand(
        100, [this] { CreateScheduleDelayed(); }, this);
    connect(c.bCreateSchedule, &QPushButton::clicked, this, &TBridge::bCreateScheduleOnClick);
    c.fillPickers(this);
}

void TBridge::fillSchedulePickers() {
    // cbschedBulb stays null until buildCreateSchedule has run, so an unbuilt create form is
    // skipped; null entries in Schedules are skipped too.
    if (CreateScheduleControls.cbschedBulb) CreateScheduleControls.fillPickers(this);
    for (TSchedule* s : Schedules)
        if (s) s->fillPickers();
}

void TBridge::bCreateScheduleOnClick() {
    auto& c = CreateScheduleControls;
    // The button stays disabled until one of the ends re-enables it: a failed check here, a
    // problem in CreateScheduleDelayed, or the end of CreateScheduleReturn.
    c.bCreateSchedule->setEnabled(false);
    // Only the first failed check is shown.
    const QStringList failed = c.validate(false);
    if (!failed.isEmpty()) {
        m_context.dialogs().information(failed.first());
        c.bCreateSchedule->setEnabled(true);
        return;
    }
    c.tCreateSchedule->restart();
}

void TBridge::CreateScheduleDelayed() {
    auto& c = CreateScheduleControls;
    c.tCreateSchedule->stop();
    const ScheduleForm form = c.read();
    const QString pattern = schedulePattern(form);
    // An empty pattern means no time kind is chosen; scheduleFormProblem runs only once a pattern
    // exists.
    const QString problem =
        pattern.isEmpty()
            ? QStringLiteral("Please select \"Regular\", \"Alarm\", \"Timer\", \"Recurring\".")
            : scheduleFormProblem(form);
    if (!problem.isEmpty()) {
        m_context.dialogs().information(problem);
        c.bCreateSchedule->setEnabled(true);
        return;
    }
    // The command is built first because scheduleBody embeds it next to the pattern.
    // lastthreadcreate supplies a delay so that requests to the bridge are spaced by
    // kBridgeSpacingMs.
    const QString cmd = scheduleCommand(form, BridgeKey, lightStateBody(form));
    DoWorker(
        apiUrl(QStringLiteral("/schedules")), QStringLiteral("POST"),
        scheduleBody(form, cmd, pattern), [this](Worker* w) { CreateScheduleReturn(w); },
        lastthreadcreate.requestedDelay(RequestSpacer::kBridgeSpacingMs));
}

void TBridge::CreateScheduleReturn(Worker* sender) {
    // Each array element may hold a "success" object with an "id" and an "error" object with a
    // "description"; both are checked in every element.
    const auto doc = parseJson(sender->FResult);
    if (doc && doc->is_array()) {
        for (const OrderedJson& element : *doc) {
            if (!element.is_object()) continue;
            if (auto s = element.find("success"); s != element.end() && s->is_object()) {
                for (auto it = s->begin(); it != s->end(); ++it) {
                    if (it.key() != "id") continue;
                    // "/schedules/7" becomes "7".
                    const QString id = jsonText(it.value()).remove(QStringLiteral("/schedules/"));
                    m_context.Add2Log(QStringLiteral("New schedule created, id: %1").arg(id));
                    // Only a schedule number the list can still take is read back: the
                    // reply is the bridge's, and each read blocks the window.
                    const int number = memberNumber(id.toStdString());
                    const bool known = std::any_of(
                        Schedules.begin(), Schedules.end(),
                        [number](const TSchedule* k) { return k && k->Fschedulenum == number; });
                    QString why;
                    // The first failing check sets the reason; a negative number means the id did
                    // not parse.
                    if (number < 0)
                        why = QStringLiteral("the id is not a number");
                    else if (known)
                        why = QStringLiteral("the id is already listed");
                    else if (Schedules.size() >= kMaxObjectsPerKind)
                        why = QStringLiteral("more than %1 schedules")
                                  .arg(QString::number(kMaxObjectsPerKind));
                    HttpResponse r;
                    std::optional<OrderedJson> obj;
                    // The read-back happens only when every check passed. A failed request, an
                    // unparsable body, a non-object, or an object holding "error" becomes the
                    // reason, with the body cut to 200 characters.
                    if (why.isEmpty()) {
                        // Read it back as the bridge holds it.
                        r = m_context.http().get(
                            apiUrl(QStringLiteral("/schedules/%1").arg(number)).toStdString());
                        obj = r.ok ? parseJson(r.body) : std::nullopt;
                        if (!obj || !obj->is_object() || obj->contains("error"))
                            why = r.ok ? QString::fromStdString(r.body.substr(0, 200))
                                       : QString::fromStdString(r.error);
                    }
                    if (!why.isEmpty()) {
                        m_context.Add2Log(
                            QStringLiteral("Could not read schedule %1 back: %2").arg(id, why));
                    } else {
                        auto* schedule = new TSchedule(*obj, this);
                        schedule->Fschedulenum = number;
                        Schedules.append(schedule);
                        schedule->SetBridge(this);
                    }
                    // Creation is reported even when the read-back failed, because the bridge's
                    // reply already held the id.
                    m_context.dialogs().information(
                        QStringLiteral("Schedule created, id: %1").arg(id));
                }
            }
            if (auto e = element.find("error"); e != element.end() && e->is_object()) {
                if (auto d = e->find("description"); d != e->end()) {
                    const QString text =
                        QStringLiteral("Error creating schedule (%1).").arg(jsonText(*d));
                    m_context.Add2Log(text);
                    m_context.dialogs().information(text);
                }
            }
        }
    } else {
        // Anything but a JSON array, including a reply that does not parse, is reported with the
        // raw result text.
        const QString text = QStringLiteral("Error creating schedule (%1).").arg(sender->FResult);
        m_context.Add2Log(text);
        m_context.dialogs().information(text);
    }
    // Runs whatever the reply held, and re-enabling the button here closes the path opened in
    // bCreateScheduleOnClick.
    FillCbCopyFromOnBulbs();
    CreateScheduleControls.bCreateSchedule->setEnabled(true);
}
