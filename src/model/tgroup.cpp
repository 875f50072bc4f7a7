/*
 * Holds one group of a bridge's lights and drives it over the bridge API. The constructor reads
 * the group's JSON, with a fallback for each field, and SetBridge then hooks the group into the
 * tree and the overview page. User actions only restart 500 ms DeferredCommands. When one fires,
 * it stops itself and sends one request through DoWorker, spaced against the bridge's other
 * requests, naming a reply handler to run. The handlers parse the bridge's reply, update the
 * LightState fields, the sliders (without signals), the member lights' models and the log. After a
 * confirmed delete, Destroy sets `destroyed` so that late replies skip their handlers.
 */
#include "model/tgroup.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "bridge_api/sleepx.h"
#include "model/appcontext.h"
#include "model/jsonfields.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "ui/dialogs.h"
#include "ui/pagehost.h"
#include "ui/texts.h"

TGroup::TGroup(const OrderedJson& JSO, QObject* parent) : QObject(parent) {
    // Each key on its own: a value that cannot be read gives that field's fallback.
    auto read = [&JSO](auto get, auto fallback) {
        // A new JsonFields for each key means j.ok() judges only this key, so one unreadable key
        // does not push the later keys to their fallbacks.
        JsonFields j(JSO);
        auto v = get(j);
        return j.ok() ? v : fallback;
    };
    FState_on = read([](JsonFields& j) { return j.boolean("action.on"); }, false);
    FState_bri = read([](JsonFields& j) { return j.integer("action.bri"); }, 254);
    FState_hue = read([](JsonFields& j) { return j.integer("action.hue"); }, 0);
    FState_sat = read([](JsonFields& j) { return j.integer("action.sat"); }, 0);
    // Both coordinates come from the one "action.xy" array, at index 0 and 1; each falls back to
    // 0.0 on its own.
    FState_xy_x = read([](JsonFields& j) { return j.realAt("action.xy", 0); }, 0.0);
    FState_xy_y = read([](JsonFields& j) { return j.realAt("action.xy", 1); }, 0.0);
    FState_ct = read([](JsonFields& j) { return j.integer("action.ct"); }, 0);
    FState_alert =
        read([](JsonFields& j) { return j.text("action.alert"); }, QStringLiteral("none"));
    FState_effect =
        read([](JsonFields& j) { return j.text("action.effect"); }, QStringLiteral("none"));
    FState_colormode =
        read([](JsonFields& j) { return j.text("action.colormode"); }, QStringLiteral("hs"));
    FState_reachable = read([](JsonFields& j) { return j.boolean("action.reachable"); }, true);
    FName = read([](JsonFields& j) { return j.text("name"); }, QStringLiteral("..."));
    FType = read([](JsonFields& j) { return j.text("type"); }, QString());

    // hasLightsMember is set whenever a "lights" key is present, even if it is not an array;
    // SetBridge warns only when the key is absent.
    if (JSO.is_object()) {
        if (auto lights = JSO.find("lights"); lights != JSO.end()) {
            hasLightsMember = true;
            if (lights->is_array()) {
                for (const auto& e : *lights) {
                    // The list is capped at TBridge::kMaxObjectsPerKind entries; any further
                    // members are ignored.
                    if (GroupBulbs.size() >= TBridge::kMaxObjectsPerKind) break;
                    // String members such as "4" are read from their text, and any other JSON
                    // value is read from its dump; a negative result is skipped. For example,
                    // ["1","4"] gives GroupBulbs = [1, 4].
                    const int n = memberNumber(e.is_string() ? e.get<std::string>() : e.dump());
                    if (n >= 0) GroupBulbs.append(n);
                }
            }
        }
    }

    // Each command, once its 500 ms pass, calls the given member function on this group.
    auto timer = [this](void (TGroup::*handler)()) {
        return new DeferredCommand(
            500, [this, handler] { (this->*handler)(); }, this);
    };
    TSetNameDelayed = timer(&TGroup::SetNameDelayed);
    TGroupReloadDelayed = timer(&TGroup::GroupReloadDelayed);
    tOnDelayed = timer(&TGroup::OnDelayed);
    tOffDelayed = timer(&TGroup::OffDelayed);
    TPutBulbsDelayed = timer(&TGroup::PutBulbsDelayed);
    TGroupDeleteDelayed = timer(&TGroup::GroupDeleteDelayed);
    THUEDelayed = timer(&TGroup::GroupHUEDelayed);
    TSATDelayed = timer(&TGroup::GroupSATDelayed);
    TBRIDelayed = timer(&TGroup::GroupBRIDelayed);
    TCTRDelayed = timer(&TGroup::GroupCTRDelayed);
}

TGroup::~TGroup() = default;

// Must run before any URL, log or request method, since those all dereference FBridge.
void TGroup::SetBridge(TBridge* Val) {
    FBridge = Val;
    AppContext& ctx = Val->context();
    if (!hasLightsMember)
        ctx.dialogs().information(
            QStringLiteral("Group \"%1\" has no lights. Please power cycle it's bridge.")
                .arg(FName));
    grGroupTreeItem = ctx.pages().addTreeItem(Val->bGroupsTreeItem, FName, this);
    // The overview row is built only if the bridge's group page content already exists.
    if (Val->tGroupScrollContent) buildRow(Val->tGroupScrollContent);
}

QString TGroup::groupUrl() const {
    // With FGroupNum 3 this passes "/groups/3" to apiUrl, and actionUrl passes "/groups/3/action".
    return FBridge->apiUrl(QStringLiteral("/groups/%1").arg(FGroupNum));
}

QString TGroup::actionUrl() const {
    return FBridge->apiUrl(QStringLiteral("/groups/%1/action").arg(FGroupNum));
}

QString TGroup::who() const {
    // The label used in log lines, for example "Kitchen(3)".
    return QStringLiteral("%1(%2)").arg(FName, QString::number(FGroupNum));
}

void TGroup::log(const QString& text) const {
    FBridge->context().Add2Log(text);
}

// Wraps the reply handler so that it is skipped once the group is destroyed; a null nOnReturn
// leaves the handler empty. The worker shares the bridge's lastthreadcreate spacer under the Group
// owner, and the bridge tracks it against this group.
Worker* TGroup::DoWorker(const QString& sUrl, const QString& sMeth, int idelay,
                         void (TGroup::*nOnReturn)(Worker*), const QString& sParams) {
    Worker::Handler handler;
    if (nOnReturn)
        handler = [this, nOnReturn](Worker* w) {
            if (!destroyed) (this->*nOnReturn)(w);
        };
    return FBridge->track(startSpacedWorker(FBridge->lastthreadcreate, RequestSpacer::Owner::Group,
                                            sUrl, sMeth, sParams, idelay, this, std::move(handler)),
                          this);
}

// The delay the bridge's shared spacer asks for, so that requests sent in quick succession go out
// at least spacingMs apart.
int TGroup::spacingDelay(int spacingMs) const {
    return FBridge->lastthreadcreate.requestedDelay(spacingMs);
}

// A linear search over the bridge's lights that returns the first one whose FBulbNum matches.
Tbulb* TGroup::GroupGetBulb(int id) const {
    for (Tbulb* bulb : FBridge->Bulbs)
        if (bulb->FBulbNum == id) return bulb;
    return nullptr;
}

qint64 TGroup::requestWaitingMs() const {
    return FBridge->waitingMs(this);
}

void TGroup::selectedInTree() {
    // Starts the reload only when none is already pending, so selecting the group again does not
    // push the reload back.
    TGroupReloadDelayed->startIfStopped();
}

void TGroup::GroupPUTJson(const QString& body) {
    // Sent at once, with no spacing delay; the reply goes through GroupStateReturn like the slider
    // commands.
    DoWorker(actionUrl(), QStringLiteral("PUT"), 0, &TGroup::GroupStateReturn, body);
}

// Deferred commands.

void TGroup::SetNameDelayed() {
    // Each command first stops its own timer, so it runs once per burst of user changes.
    TSetNameDelayed->stop();
    // The overview edit is a QPointer, so the current name is used if the edit is gone; jsonQuoted
    // makes the text a JSON string.
    const QString name = TSetNameEdit ? TSetNameEdit->text() : FName;
    DoWorker(groupUrl(), QStringLiteral("PUT"), spacingDelay(100), &TGroup::SetNameReturn,
             QStringLiteral("{\"name\":%1}").arg(jsonQuoted(name)));
}

void TGroup::GroupReloadDelayed() {
    TGroupReloadDelayed->stop();
    DoWorker(groupUrl(), QStringLiteral("GET"), spacingDelay(100), &TGroup::GroupReloadReturn,
             QString());
}

void TGroup::OnDelayed() {
    tOnDelayed->stop();
    // On and off use a 1000 ms spacing, while the other commands use 100 ms.
    DoWorker(actionUrl(), QStringLiteral("PUT"), spacingDelay(1000), &TGroup::GroupStateReturn,
             onBody(true));
}

void TGroup::OffDelayed() {
    tOffDelayed->stop();
    DoWorker(actionUrl(), QStringLiteral("PUT"), spacingDelay(1000), &TGroup::GroupStateReturn,
             onBody(false));
}

void TGroup::GroupHUEDelayed() {
    THUEDelayed->stop();
    // The slider exists only once the page has been built; before that the command does nothing.
    if (!TTbHUE) return;
    DoWorker(actionUrl(), QStringLiteral("PUT"), spacingDelay(100), &TGroup::GroupStateReturn,
             QStringLiteral("{\"hue\":%1}").arg(TTbHUE->value() * 182));
}

void TGroup::GroupSATDelayed() {
    TSATDelayed->stop();
    if (!TTbSAT) return;
    DoWorker(actionUrl(), QStringLiteral("PUT"), spacingDelay(100), &TGroup::GroupStateReturn,
             QStringLiteral("{\"sat\":%1}").arg(TTbSAT->value()));
}

void TGroup::GroupBRIDelayed() {
    TBRIDelayed->stop();
    if (!TTbBRI) return;
    const int v = TTbBRI->value();
    // -1 is the slider's off position; turning the group off goes through tOffDelayed instead.
    if (v == -1) return;
    // A group that is off is switched on in the same request. FState_on and FState_bri are set as
    // soon as the request is sent, before any reply.
    if (FState_on) {
        DoWorker(actionUrl(), QStringLiteral("PUT"), spacingDelay(100), &TGroup::GroupStateReturn,
                 QStringLiteral("{\"bri\":%1}").arg(v));
        FState_bri = v;
    } else {
        DoWorker(actionUrl(), QStringLiteral("PUT"), spacingDelay(100), &TGroup::GroupStateReturn,
                 QStringLiteral("{\"on\":true,\"bri\":%1}").arg(v));
        FState_on = true;
    }
}

void TGroup::GroupCTRDelayed() {
    TCTRDelayed->stop();
    if (!TTbCTR) return;
    DoWorker(actionUrl(), QStringLiteral("PUT"), spacingDelay(100), &TGroup::GroupStateReturn,
             QStringLiteral("{\"ct\":%1}").arg(TTbCTR->value()));
}

// With lights 1 and 4 checked, the loop builds ["1","4",], and the replace drops the last comma to
// give ["1","4"]; with nothing checked the result is []. Each item carries its Tbulb as a QObject
// under Qt::UserRole, and items without one are skipped.
QString TGroup::memberListText() const {
    QString list = QStringLiteral("[");
    if (TlbBulbs) {
        for (int i = 0; i < TlbBulbs->count(); ++i) {
            const QListWidgetItem* item = TlbBulbs->item(i);
            if (item->checkState() != Qt::Checked) continue;
            const auto* bulb = qobject_cast<Tbulb*>(item->data(Qt::UserRole).value<QObject*>());
            if (bulb) list += QStringLiteral("\"%1\",").arg(bulb->FBulbNum);
        }
    }
    list += QStringLiteral("]");
    return list.replace(QStringLiteral(",]"), QStringLiteral("]"));
}

void TGroup::PutBulbsDelayed() {
    TPutBulbsDelayed->stop();
    // Membership goes to the group URL, not to the action URL; the reply's "/groups/N/lights"
    // entry is logged by GroupStateReturn.
    DoWorker(groupUrl(), QStringLiteral("PUT"), spacingDelay(100), &TGroup::GroupStateReturn,
             QStringLiteral("{\"lights\":%1}").arg(memberListText()));
}

void TGroup::GroupDeleteDelayed() {
    TGroupDeleteDelayed->stop();
    // Whether the group is really gone is decided only by GroupDeleteReturn.
    DoWorker(groupUrl(), QStringLiteral("DELETE"), spacingDelay(100), &TGroup::GroupDeleteReturn,
             QString());
}

// Each move restarts the 500 ms brightness command, so a drag sends only its final value. Dragging
// to -1 schedules the off command instead and marks the model off right away.
void TGroup::TtbBRIOnchange(int value) {
    if (value == -1) {
        tOffDelayed->restart();
        FState_on = false;
        SleepX(100);
    } else {
        TBRIDelayed->restart();
    }
}

void TGroup::bDeleteGroupClick() {
    // Disabled to prevent a second delete; GroupDeleteReturn enables it again if the bridge did
    // not delete the group.
    if (TbDeleteGroup) TbDeleteGroup->setEnabled(false);
    TGroupDeleteDelayed->restart();
}

// Replies.

void TGroup::setBrightnessSlider(int value) {
    if (!TTbBRI) return;
    // Blocking the slider's signals keeps a value taken from a reply from reaching its change
    // handler and scheduling another command.
    const QSignalBlocker quiet(TTbBRI);
    TTbBRI->setValue(value);
}

// The reply is an array of objects holding "success" (address to value) and/or "error". Addresses
// are matched against this group's keys. For example, {"success":{"/groups/3/action/bri":200}}
// selects case 1, and addresses that do not match are ignored.
void TGroup::GroupStateReturn(Worker* sender) {
    const QString reply = sender->FResult;
    const QString base = QStringLiteral("/groups/%1/action/").arg(FGroupNum);
    const QStringList keys = {base + "on",
                              base + "bri",
                              base + "hue",
                              base + "sat",
                              base + "xy",
                              base + "ct",
                              base + "alert",
                              base + "effect",
                              base + "colormode",
                              base + "reachable",
                              QStringLiteral("/groups/%1/lights").arg(FGroupNum)};
    // The member lights' models follow the group, so that their next command
    // or snapshot starts from the group's values; their pages are not touched.
    auto members = [this](const std::function<void(Tbulb*)>& set) {
        for (int n : GroupBulbs)
            if (Tbulb* bulb = GroupGetBulb(n)) set(bulb);
    };
    try {
        const auto doc = parseJson(reply);
        // Any malformed structure throws and is logged with the raw reply at the catch; elements
        // handled before the throw keep their effect.
        if (!doc || !doc->is_array()) throw std::runtime_error("not a reply array");
        for (const auto& element : *doc) {
            if (!element.is_object()) throw std::runtime_error("not a reply element");
            if (auto s = element.find("success"); s != element.end() && s->is_object()) {
                for (const auto& [address, value] : s->items()) {
                    switch (IndexOfText(QString::fromStdString(address), keys)) {
                        case 0:
                            FState_on = replyBool(value);
                            members([this](Tbulb* b) { b->FState_on = FState_on; });
                            // Once the bridge confirms on/off, pending brightness and off commands
                            // are dropped so they cannot override it; the slider shows the
                            // brightness, or -1 when off.
                            setBrightnessSlider(FState_on ? FState_bri : -1);
                            TBRIDelayed->stop();
                            tOffDelayed->stop();
                            log(QStringLiteral("%1 turned %2").arg(who(), OnOffText[FState_on]));
                            break;
                        case 1:
                            FState_bri = replyInt(value);
                            // A brightness confirmed while the group is off is stored in the
                            // model, but the slider stays at -1 and the member lights are left
                            // unchanged.
                            if (FState_on) {
                                setBrightnessSlider(FState_bri);
                                members([this](Tbulb* b) { b->FState_bri = FState_bri; });
                                log(QStringLiteral("%1 brightness set to %2")
                                        .arg(who(), QString::number(FState_bri)));
                            } else {
                                setBrightnessSlider(-1);
                            }
                            TBRIDelayed->stop();
                            tOffDelayed->stop();
                            break;
                        case 2:
                            FState_hue = replyInt(value);
                            FState_colormode = QStringLiteral("hs");
                            members([this](Tbulb* b) {
                                b->FState_hue = FState_hue;
                                b->FState_colormode = QStringLiteral("hs");
                            });
                            log(QStringLiteral("%1 hue set to %2")
                                    .arg(who(), QString::number(FState_hue)));
                            break;
                        case 3:
                            FState_sat = replyInt(value);
                            log(QStringLiteral("%1 saturation set to %2")
                                    .arg(who(), QString::number(FState_sat)));
                            break;
                        case 4:
                            // The xy value must be an array of at least two numbers; anything else
                            // aborts the rest of the reply through the catch.
                            if (!value.is_array() || value.size() < 2)
                                throw std::runtime_error("xy is not a pair");
                            FState_xy_x = replyReal(value[0]);
                            FState_xy_y = replyReal(value[1]);
                            log(QStringLiteral("%1 XY set to X = %2 Y = %3")
                                    .arg(who(), QString::number(FState_xy_x, 'f', 2),
                                         QString::number(FState_xy_y, 'f', 2)));
                            break;
                        case 5:
                            FState_ct = replyInt(value);
                            FState_colormode = QStringLiteral("ct");
                            members([this](Tbulb* b) {
                                b->FState_ct = FState_ct;
                                b->FState_colormode = QStringLiteral("ct");
                            });
                            log(QStringLiteral("%1 color temperature set to %2")
                                    .arg(who(), QString::number(FState_ct)));
                            break;
                        case 6:
                            FState_alert = jsonText(value);
                            break;
                        case 7:
                            FState_effect = jsonText(value);
                            break;
                        case 8:
                            FState_colormode = jsonText(value);
                            break;
                        case 9:
                            FState_reachable = replyBool(value);
                            break;
                        case 10:
                            log(QStringLiteral("%1 now has the following lights: %2")
                                    .arg(who(), QString::fromStdString(value.dump())));
                            break;
                        default:
                            break;
                    }
                }
            }
            // One element may carry both success and error and both are handled. An error that is
            // not an object is logged only as "Groupcrash".
            if (auto e = element.find("error"); e != element.end()) {
                if (e->is_object()) {
                    const OrderedJson* d = jsonAt(*e, "description");
                    log(QStringLiteral("%1 error: %2").arg(who(), d ? jsonText(*d) : QString()));
                } else {
                    log(QStringLiteral("Groupcrash"));
                }
            }
        }
    } catch (const std::exception&) {
        log(QStringLiteral("Exception in ") + reply);
    }
}

// walkReply calls back once for each success address, and only this group's name address counts.
// Without it the bridge reverts the edit to the current FName, so the screen keeps the name the
// bridge holds.
void TGroup::SetNameReturn(Worker* sender) {
    const QString reply = sender->FResult;
    const QString address = QStringLiteral("/groups/%1/name").arg(FGroupNum);
    bool renamed = false;
    walkReply(
        reply,
        [&](const QString& a, const OrderedJson& value) {
            if (a != address) return;
            // The name the bridge returns, passed through cutText, replaces FName and then appears
            // in the tree item, the edit, the page title and the pickers.
            FName = cutText(jsonText(value));
            renamed = true;
            log(QStringLiteral("groups/%1/.name set to %2.")
                    .arg(QString::number(FGroupNum), FName));
        },
        nullptr);
    if (!renamed) {
        // The edit goes back to the name the bridge holds.
        FBridge->renameRefused(QStringLiteral("group \"%1\"").arg(FName), TSetNameEdit, FName,
                               reply);
        return;
    }
    if (grGroupTreeItem) {
        grGroupTreeItem->setText(0, FName);
        grGroupTreeItem->setToolTip(0, FName);
    }
    if (TSetNameEdit) TSetNameEdit->setText(FName);
    FBridge->context().pages().setPageTitle(GroupTabControl, FName);
    FBridge->renameInPickers(this, FName);
}

// A successful GET returns an object, while bridge errors come back as an array of {"error":{...}}
// elements.
void TGroup::GroupReloadReturn(Worker* sender) {
    const QString reply = sender->FResult;
    const auto doc = parseJson(reply);
    if (!doc) {
        log(QStringLiteral("Error reloading group."));
        return;
    }
    // The first error with a non-empty description is logged and ends the reload. Arrays without a
    // description fall through and fail the object check below.
    if (reply.contains(QLatin1String("error")) && doc->is_array()) {
        for (const auto& element : *doc) {
            const OrderedJson* d = jsonAt(element, "error.description");
            const QString description = d ? jsonText(*d).trimmed() : QString();
            if (description.isEmpty()) continue;
            log(QStringLiteral("%1 error: %2").arg(who(), description));
            log(QStringLiteral("Could not read groupsettings from bridge, aborted!"));
            return;
        }
    }
    if (!doc->is_object()) {
        log(QStringLiteral("Error reloading group."));
        return;
    }
    // Read into a copy: a value that cannot be taken leaves the model as it was.
    LightState fresh;
    JsonFields j(*doc);
    fresh.FState_on = j.boolean("action.on");
    fresh.FState_bri = j.integer("action.bri");
    fresh.FState_hue = j.integer("action.hue");
    fresh.FState_sat = j.integer("action.sat");
    fresh.FState_xy_x = j.realAt("action.xy", 0);
    fresh.FState_xy_y = j.realAt("action.xy", 1);
    fresh.FState_ct = j.integer("action.ct");
    fresh.FState_alert = j.text("action.alert");
    fresh.FState_effect = j.text("action.effect");
    fresh.FState_colormode = j.text("action.colormode");
    fresh.FState_reachable = j.boolean("action.reachable");
    const QString name = j.text("name");
    // ok() is checked once, after every read, so a single failed key discards all of them and the
    // model is left as it was.
    if (!j.ok()) {
        log(QStringLiteral("Error reloading group."));
        return;
    }
    // Only the LightState base is overwritten; the name is assigned on its own, and the member
    // list is rebuilt below.
    static_cast<LightState&>(*this) = fresh;
    FName = name;

    // Hue is divided back to the slider's scale, so 21840 gives 120. Brightness shows -1 when the
    // group is off, matching setBrightnessSlider.
    pagekit::setSilently(TTbHUE, FState_hue / 182, THUEDelayed);
    pagekit::setSilently(TTbSAT, FState_sat, TSATDelayed);
    pagekit::setSilently(TTbBRI, FState_on ? FState_bri : -1, TBRIDelayed);
    pagekit::setSilently(TTbCTR, FState_ct, TCTRDelayed);
    // Pending on and off commands are dropped, because the state now comes from the bridge.
    tOffDelayed->stop();
    tOnDelayed->stop();

    // The same parsing and cap as in the constructor. A missing or non-array "lights" leaves the
    // list empty, and hasLightsMember is not changed here.
    GroupBulbs.clear();
    if (auto lights = doc->find("lights"); lights != doc->end() && lights->is_array()) {
        for (const auto& e : *lights) {
            if (GroupBulbs.size() >= TBridge::kMaxObjectsPerKind) break;
            const int n = memberNumber(e.is_string() ? e.get<std::string>() : e.dump());
            if (n >= 0) GroupBulbs.append(n);
        }
    }
    // fillBulbList adds lights not yet listed and checks exactly the new members.
    fillBulbList();
}

void TGroup::GroupDeleteReturn(Worker* sender) {
    const QString reply = sender->FResult;
    bool deleted = false;
    QList<ReplyError> errors;
    // Any success entry, whatever its address, counts as a delete; errors are collected and logged
    // only when nothing succeeded.
    const bool readable = walkReply(
        reply, [&deleted](const QString&, const OrderedJson&) { deleted = true; },
        [&errors](const ReplyError& e) { errors.append(e); });
    if (deleted) {
        Destroy();
        return;
    }
    // The group still exists on the bridge: keep it reachable.
    for (const ReplyError& e : errors)
        log(QStringLiteral("%1 error: %2").arg(who(), e.description));
    // An unreadable reply with no errors in it is logged in full.
    if (!readable && errors.isEmpty()) log(QStringLiteral("Exception in ") + reply);
    if (TbDeleteGroup) TbDeleteGroup->setEnabled(true);
}

// Called by Destroy so that no deferred command can fire on a group being removed.
void TGroup::stopAllTimers() {
    for (DeferredCommand* t :
         {TSetNameDelayed, TGroupReloadDelayed, tOnDelayed, tOffDelayed, TPutBulbsDelayed,
          TGroupDeleteDelayed, THUEDelayed, TSATDelayed, TBRIDelayed, TCTRDelayed})
        t->stop();
}

void TGroup::Destroy() {
    // The destroyed flag makes Destroy run only once and makes every DoWorker handler skip this
    // object from then on.
    if (destroyed) return;
    destroyed = true;
    stopAllTimers();
    // Home is selected first, then the tree item and page go.
    FBridge->context().pages().removeObject(grGroupTreeItem, GroupTabControl);
    grGroupTreeItem = nullptr;
    // The overview row's widgets are QPointers, so only the ones still alive are scheduled for
    // deletion.
    for (QWidget* w : {static_cast<QWidget*>(TSetNameEdit), static_cast<QWidget*>(TSetNameButton),
                       static_cast<QWidget*>(TOnButton), static_cast<QWidget*>(TOffButton)})
        if (w) w->deleteLater();
    // The bridge drops the group from its own records.
    FBridge->forgetGroup(this);
    log(QStringLiteral("Group deleted."));
    // Replies still under way find the object gone (their owner is tracked).
    deleteLater();
}
