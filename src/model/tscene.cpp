/*
 * Holds one bridge scene: the constructor takes its name and id from JSON, and SetBridge hangs a
 * tree item under the bridge's scene node. The page is built on first request and issues a GET of
 * the scene. SceneReadReturn parses the reply into FLights, and showLights fills the table from
 * it. Recall sends a PUT to group 0's action with the scene id. RecallReturn re-enables the
 * button, logs the outcome and copies the stored states into the matching bulbs. Both requests
 * pass through the bridge's request spacer.
 */
#include "model/tscene.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

#include "bridge_api/worker.h"
#include "model/appcontext.h"
#include "model/jsonfields.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "ui/pagehost.h"

using namespace pagekit;

TScene::TScene(const OrderedJson& JSO, QObject* parent) : QObject(parent) {
    JsonFields name(JSO);
    Fname = name.text("name");
    JsonFields id(JSO);
    Fid = id.text("id");
}

// SetBridge has to come before objectPage, sceneUrl or any request, because all of them
// dereference FBridge.
void TScene::SetBridge(TBridge* Val) {
    FBridge = Val;
    ScenTreeItem = Val->context().pages().addTreeItem(Val->bSceneTreeItem, Fname, this);
}

// The id is percent-encoded so that characters such as '/' or '?' stay inside the single path
// segment.
QString TScene::sceneUrl() const {
    return FBridge->apiUrl(QStringLiteral("/scenes/") +
                           QString::fromLatin1(QUrl::toPercentEncoding(Fid)));
}

void TScene::log(const QString& text) const {
    FBridge->context().Add2Log(text);
}

QWidget* TScene::objectPage() {
    if (!SceneTabControl) buildPage();
    return SceneTabControl;
}

void TScene::buildPage() {
    SceneTabControl = FBridge->context().pages().newPage(Fname);
    QWidget* page = SceneTabControl;
    bRecall =
        button(page, QRect(8, 8, 100, 22), QStringLiteral("Recall"), QStringLiteral("bRecall"));
    lSceneStatus = new QLabel(page);
    lSceneStatus->setObjectName(QStringLiteral("lSceneStatus"));
    lSceneStatus->setGeometry(120, 8, 460, 22);
    lstSceneLights = new QTreeWidget(page);
    lstSceneLights->setObjectName(QStringLiteral("lstSceneLights"));
    lstSceneLights->setGeometry(8, 40, 570, 300);
    lstSceneLights->setRootIsDecorated(false);
    lstSceneLights->setHeaderLabels({QStringLiteral("Light"), QStringLiteral("On"),
                                     QStringLiteral("Brightness"), QStringLiteral("Colour")});
    lstSceneLights->header()->resizeSection(0, 220);
    lstSceneLights->header()->resizeSection(1, 60);
    lstSceneLights->header()->resizeSection(2, 90);
    connect(bRecall, &QPushButton::clicked, this, [this] { bRecallClick(); });

    // With no id, no request is made. Recall is disabled and both its tooltip and the status label
    // say why; the empty table is still shown.
    if (Fid.isEmpty()) {
        bRecall->setEnabled(false);
        bRecall->setToolTip(QStringLiteral("The bridge gave this scene no id."));
        lSceneStatus->setText(QStringLiteral("The bridge gave this scene no id."));
        return;
    }
    lSceneStatus->setText(QStringLiteral("Reading the scene from the bridge ..."));
    // The read is delayed by the bridge's spacing for requests. Its reply arrives in
    // SceneReadReturn.
    FBridge->DoWorker(
        sceneUrl(), QStringLiteral("GET"), QString(), [this](Worker* w) { SceneReadReturn(w); },
        FBridge->lastthreadcreate.requestedDelay(RequestSpacer::kBridgeSpacingMs), this);
}

void TScene::SceneReadReturn(Worker* sender) {
    bool readable = false;
    QString error;
    // readScene parses at most kMaxObjectsPerKind lights and reports failure through `readable`
    // and `error`. On failure FLights and FLightsRead keep their earlier values.
    const QList<SceneLight> lights =
        readScene(sender->FResult, TBridge::kMaxObjectsPerKind, readable, &error);
    if (!readable) {
        log(QStringLiteral("Could not read scene %1: %2").arg(Fname, error));
        if (lSceneStatus)
            lSceneStatus->setText(QStringLiteral("Could not read the scene: ") + error);
        return;
    }
    FLights = lights;
    FLightsRead = true;
    showLights();
}

void TScene::showLights() {
    if (!lstSceneLights) return;
    lstSceneLights->clear();
    for (const SceneLight& l : FLights) {
        // The light id is turned into a bulb number and looked up among the bridge's bulbs. If
        // several bulbs match, the last one's name wins. With no match the row reads "Light <id>".
        const int number = memberNumber(l.id.toStdString());
        QString name = QStringLiteral("Light %1").arg(l.id);
        for (const Tbulb* bulb : FBridge->Bulbs)
            if (bulb->FBulbNum == number) name = QStringLiteral("%1 (%2)").arg(bulb->Fname, l.id);
        const QString none = QStringLiteral("-");
        auto* row = new QTreeWidgetItem(lstSceneLights);
        row->setText(0, name);
        row->setText(
            1, l.hasOn ? (l.state.FState_on ? QStringLiteral("on") : QStringLiteral("off")) : none);
        row->setText(2, l.hasBri ? QString::number(l.state.FState_bri) : none);
        row->setText(3, l.colour.isEmpty() ? none : l.colour);
    }
    lSceneStatus->setText(QStringLiteral("%1 lights").arg(FLights.size()));
}

void TScene::bRecallClick() {
    if (Fid.isEmpty()) return;
    // The button stays disabled until RecallReturn runs, so a second recall cannot be sent while
    // one is pending.
    bRecall->setEnabled(false);
    FBridge->DoWorker(
        FBridge->apiUrl(QStringLiteral("/groups/0/action")), QStringLiteral("PUT"),
        QStringLiteral("{\"scene\":%1}").arg(jsonQuoted(Fid)),
        [this](Worker* w) { RecallReturn(w); },
        FBridge->lastthreadcreate.requestedDelay(RequestSpacer::kBridgeSpacingMs), this);
}

void TScene::RecallReturn(Worker* sender) {
    const QString reply = sender->FResult;
    if (bRecall) bRecall->setEnabled(true);
    // Success means the reply holds a success entry for "/groups/0/action/scene". Otherwise each
    // error is logged, or the whole reply is logged when no error entries can be parsed.
    const auto recalled = successValue(reply, QStringLiteral("/groups/0/action/scene"));
    if (!recalled) {
        const QList<ReplyError> errors = replyErrors(reply);
        if (errors.isEmpty()) log(QStringLiteral("Exception in ") + reply);
        for (const ReplyError& e : errors)
            log(QStringLiteral("Error recalling scene %1: %2").arg(Fname, e.description));
        return;
    }
    log(QStringLiteral("Scene %1 recalled.").arg(Fname));
    // The lights now hold what the scene stores.
    for (const SceneLight& l : FLights) {
        // Only lights that store a state are copied, and within them only the fields they carry.
        if (!l.hasState) continue;
        const int number = memberNumber(l.id.toStdString());
        for (Tbulb* bulb : FBridge->Bulbs) {
            if (bulb->FBulbNum != number) continue;
            if (l.hasOn) bulb->FState_on = l.state.FState_on;
            if (l.hasBri) bulb->FState_bri = l.state.FState_bri;
            const QString& mode = l.state.FState_colormode;
            // Only the colour values belonging to the stored mode are copied. A "ct" light changes
            // FState_ct and leaves the bulb's hue, saturation and xy as they were.
            if (mode == QLatin1String("xy")) {
                bulb->FState_xy_x = l.state.FState_xy_x;
                bulb->FState_xy_y = l.state.FState_xy_y;
            } else if (mode == QLatin1String("ct")) {
                bulb->FState_ct = l.state.FState_ct;
            } else if (mode == QLatin1String("hs")) {
                bulb->FState_hue = l.state.FState_hue;
                bulb->FState_sat = l.state.FState_sat;
            }
            // The mode is replaced only when the scene gives one and the bulb already has one. A
            // bulb with an empty colour mode keeps it empty.
            if (!mode.isEmpty() && !bulb->FState_colormode.isEmpty()) bulb->FState_colormode = mode;
            bulb->showModelState();
        }
    }
}
