// The groups page's new-group controls: a group, or a scene, made of the
// checked lights, read back and attached as the loaders attach them.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>

#include "bridge_api/deferredcommand.h"
#include "bridge_api/httpclient.h"
#include "bridge_api/shutdown.h"
#include "bridge_api/sleepx.h"
#include "model/appcontext.h"
#include "model/jsonfields.h"
#include "model/newobjects.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "model/tgroup.h"
#include "model/tscene.h"

namespace {
// Reads a byte string as UTF-8 using its stored length, so the whole std::string is converted
// rather than text up to the first terminator.
QString text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

// Returns an empty list while the groups page is not built. Otherwise keeps each checked row whose
// UserRole data casts to a Tbulb, and silently skips rows holding anything else.
QList<Tbulb*> TBridge::checkedNewGroupLights() const {
    QList<Tbulb*> lights;
    if (!TlbNewGroup) return lights;
    for (int i = 0; i < TlbNewGroup->count(); ++i) {
        QListWidgetItem* item = TlbNewGroup->item(i);
        if (item->checkState() != Qt::Checked) continue;
        if (auto* bulb = qobject_cast<Tbulb*>(item->data(Qt::UserRole).value<QObject*>()))
            lights << bulb;
    }
    return lights;
}

// The name box and the list are locked while a request is outstanding. NewGrupDelayed and
// StoreSceneDelayed read both only when their timer fires, so this keeps them as they were at the
// click.
void TBridge::setNewGroupBusy(bool busy) {
    m_newGroupBusy = busy;
    if (TNewGroupEdit) TNewGroupEdit->setEnabled(!busy);
    if (TlbNewGroup) TlbNewGroup->setEnabled(!busy);
    updateNewGroupButtons();
}

// Both buttons follow one rule: usable only when nothing is outstanding and at least one light is
// checked. When unusable, the tooltip gives the reason, and a pending request takes precedence
// over an empty selection.
void TBridge::updateNewGroupButtons() {
    const bool any = !checkedNewGroupLights().isEmpty();
    const QString why = m_newGroupBusy ? QStringLiteral("Waiting for the bridge's answer.")
                                       : QStringLiteral("Check the lights in the list first.");
    const bool usable = !m_newGroupBusy && any;
    if (TNewGroupButton) {
        TNewGroupButton->setEnabled(usable);
        TNewGroupButton->setToolTip(
            usable ? QStringLiteral("Makes a group of the checked lights, named as in the box.")
                   : why);
    }
    if (bStoreScene) {
        bStoreScene->setEnabled(usable);
        bStoreScene->setToolTip(usable ? QStringLiteral("Stores the checked lights as they are "
                                                        "now as a scene, named as in the box.")
                                       : why);
    }
}

void TBridge::bNewGroupButtonClick() {
    // A click on a disabled button does nothing. While busy the button is disabled, so a second
    // click cannot queue another POST.
    if (checkedNewGroupLights().isEmpty() || !TNewGroupButton->isEnabled()) return;
    setNewGroupBusy(true);
    // The POST is not sent here. The deferred command later runs NewGrupDelayed, which builds it
    // from the controls as they are then.
    TNewGroupDelayed->restart();
}

void TBridge::NewGrupDelayed() {
    // Stopping the command first makes it fire once per restart.
    TNewGroupDelayed->stop();
    QList<int> numbers;
    // Lights go to the bridge by their bridge number FBulbNum, in the list's row order.
    for (Tbulb* bulb : checkedNewGroupLights()) numbers << bulb->FBulbNum;
    // The start delay comes from the bridge's shared spacer with kBridgeSpacingMs, so this POST is
    // spaced from the bridge's other requests.
    DoWorker(
        apiUrl(QStringLiteral("/groups")), QStringLiteral("POST"),
        newGroupBody(TNewGroupEdit->text(), numbers), [this](Worker* w) { NewGroupReturn(w); },
        lastthreadcreate.requestedDelay(RequestSpacer::kBridgeSpacingMs));
}

void TBridge::NewGroupReturn(Worker* sender) {
    const QString reply = sender->FResult;
    bool readable = false;
    // Each success or error in the reply becomes one entry, with ids taken after "/groups/". An
    // unparsable reply is logged raw.
    const QList<CreatedId> created = readCreateReply(reply, QStringLiteral("/groups/"), readable);
    if (!readable) m_context.Add2Log(QStringLiteral("Exception in ") + reply);
    for (const CreatedId& c : created) {
        if (!c.ok) {
            m_context.Add2Log(c.text);
            continue;
        }
        m_context.Add2Log(QStringLiteral("New group created, id: %1").arg(c.text));
        // The bridge fills in the group's members and action a moment later.
        SleepX(1000);
        // The one-second sleep blocks this handler, so closing the program during it ends the
        // handling before any read-back.
        if (Shutdown::isRequested()) return;
        readBackGroup(c.text);
    }
    // The new group reaches the pickers before the controls are unlocked.
    FillCbCopyFromOnBulbs();
    setNewGroupBusy(false);
}

// A transport failure reports the HTTP client's error text. A body that parses to a JSON object is
// returned as it is. Anything else reports the bridge's first error description, cut to
// JsonFields::kMaxText, or a generic text when the body holds no error.
std::optional<OrderedJson> TBridge::readCreated(const QString& path, QString& why) {
    const HttpResponse reply = m_context.http().get(apiUrl(path).toStdString());
    if (!reply.ok) {
        why = text(reply.error);
        return std::nullopt;
    }
    auto object = parseJson(reply.body);
    if (object && object->is_object()) return object;
    const QList<ReplyError> errors = replyErrors(text(reply.body));
    why = errors.isEmpty() ? QStringLiteral("the reply is not readable")
                           : errors.first().description.left(JsonFields::kMaxText);
    return std::nullopt;
}

bool TBridge::readBackGroup(const QString& id) {
    auto fail = [this, &id](const QString& why) {
        m_context.Add2Log(QStringLiteral("Could not read back new group %1: %2").arg(id, why));
        return false;
    };
    // A negative result rejects the id before any request is made.
    const int number = memberNumber(id.toStdString());
    if (number < 0) return fail(QStringLiteral("the id is not a group number"));
    // A group already attached under this number, for example by a reload, is not added a second
    // time.
    for (const TGroup* g : Groups)
        if (g->FGroupNum == number) return fail(QStringLiteral("the group is already listed"));
    if (Groups.size() >= kMaxObjectsPerKind)
        return fail(QStringLiteral("too many groups on this bridge"));
    QString why;
    const auto group = readCreated(QStringLiteral("/groups/%1").arg(number), why);
    if (!group) return fail(why);
    auto* created = new TGroup(*group, this);
    // The number comes from the create reply's id, not from the read-back body.
    created->FGroupNum = number;
    created->SetBridge(this);
    Groups.append(created);
    return true;
}

void TBridge::bStoreSceneClick() {
    if (checkedNewGroupLights().isEmpty() || !bStoreScene->isEnabled()) return;
    setNewGroupBusy(true);
    tStoreSceneDelayed->restart();
}

// Stopped before use so one click sends one POST.
void TBridge::StoreSceneDelayed() {
    tStoreSceneDelayed->stop();
    QList<QPair<int, LightState>> lights;
    // Each entry pairs the light's number with the state the Tbulb holds now, converted to
    // LightState. The scene stores the lights as last known, not as freshly read from the bridge.
    for (Tbulb* bulb : checkedNewGroupLights()) lights.append({bulb->FBulbNum, *bulb});
    DoWorker(
        apiUrl(QStringLiteral("/scenes")), QStringLiteral("POST"),
        storeSceneBody(TNewGroupEdit->text(), lights), [this](Worker* w) { StoreSceneReturn(w); },
        lastthreadcreate.requestedDelay(RequestSpacer::kBridgeSpacingMs));
}

void TBridge::StoreSceneReturn(Worker* sender) {
    const QString reply = sender->FResult;
    bool readable = false;
    const QList<CreatedId> created = readCreateReply(reply, QStringLiteral("/scenes/"), readable);
    if (!readable) m_context.Add2Log(QStringLiteral("Exception in ") + reply);
    for (const CreatedId& c : created) {
        if (!c.ok) {
            m_context.Add2Log(QStringLiteral("Could not store the scene: %1").arg(c.text));
            continue;
        }
        m_context.Add2Log(QStringLiteral("New scene stored, id: %1").arg(c.text));
        // Unlike groups, the scene is read back at once without the one-second wait, and the
        // pickers are not refilled afterwards.
        readBackScene(c.text);
    }
    setNewGroupBusy(false);
}

bool TBridge::readBackScene(const QString& id) {
    auto fail = [this, &id](const QString& why) {
        m_context.Add2Log(QStringLiteral("Could not read back new scene %1: %2").arg(id, why));
        return false;
    };
    // An empty id, or one longer than 64 characters, is refused. The id is then percent-encoded
    // into the path, so characters such as '/' stay inside the one scene's path segment.
    if (id.isEmpty() || id.size() > 64) return fail(QStringLiteral("the id is not a scene id"));
    for (const TScene* s : Scenes)
        if (s->Fid == id) return fail(QStringLiteral("the scene is already listed"));
    if (Scenes.size() >= kMaxObjectsPerKind)
        return fail(QStringLiteral("too many scenes on this bridge"));
    QString why;
    const auto scene = readCreated(QStringLiteral("/scenes/") + QUrl::toPercentEncoding(id), why);
    if (!scene) return fail(why);
    auto* created = new TScene(*scene, this);
    // Fid is set from the create reply's id.
    created->Fid = id;
    created->SetBridge(this);
    Scenes.append(created);
    return true;
}
