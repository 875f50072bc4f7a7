// Saving the state of all lights of a bridge to a ".bulbstate" file and restoring it.
#include <QFileInfo>
#include <QPointer>
#include <chrono>

#include "bridge_api/httpclient.h"
#include "bridge_api/shutdown.h"
#include "bridge_api/sleepx.h"
#include "model/appcontext.h"
#include "model/bulbstatefile.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "ui/dialogs.h"

namespace {
const QString kFilter = QStringLiteral(".bulbstate files (*.bulbstate)");
const QString kRestoreNote = QStringLiteral(
    "Please note: All lights will be turned on, because settings won't apply on lights that are "
    "off. The lights that where saved \"Off\" will go off automatically.");
}  // namespace

Worker* TBridge::DoWorkerAt(const QString& sUrl, const QString& sMeth, const QString& sParams,
                            Worker::Handler nOnReturn, int startDelay, QObject* owner) {
    const auto planned = RequestSpacer::Clock::now() + std::chrono::milliseconds(startDelay);
    if (planned > lastthreadcreate.stamp()) lastthreadcreate.stampIn(startDelay);
    return Worker::launch(sUrl, sMeth, sParams, startDelay, owner ? owner : this,
                          std::move(nOnReturn));
}

void TBridge::bSaveBulbStateClick() {
    Dialogs& dialogs = m_context.dialogs();
    QString path =
        dialogs.saveFile(QStringLiteral("Save current state to file"), kFilter, QString());
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".bulbstate");

    // The values come fresh from the bridge, not from the models.
    const HttpResponse reply =
        m_context.http().get(apiUrl(QStringLiteral("/lights")).toStdString());
    const auto lights = reply.ok ? parseJson(reply.body) : std::nullopt;
    if (!lights || !lights->is_object()) {
        dialogs.information(QStringLiteral("Error getting light information from the bridge!"));
        return;
    }
    // Other sections of an existing file stay; a file that cannot be read is kept as it is.
    BulbStateFile file;
    if (const QString error = file.load(path); !error.isEmpty()) {
        dialogs.information(error);
        return;
    }
    for (const Tbulb* bulb : Bulbs) {
        const auto it = lights->find(std::to_string(bulb->FBulbNum));
        file.writeLight(bulb->FBulbNum, it == lights->end() ? nullptr : &*it);
    }
    if (const QString error = file.save(path); !error.isEmpty()) dialogs.information(error);
}

void TBridge::bLoadBulbStateClick() {
    if (m_restoring) return;  // a click during our own pause
    Dialogs& dialogs = m_context.dialogs();
    const QString path = dialogs.openFile(QStringLiteral("Load state from file"), kFilter);
    if (path.isEmpty()) return;
    BulbStateFile file;
    if (const QString error = file.load(path); !error.isEmpty()) {
        dialogs.information(error);
        return;
    }
    dialogs.information(kRestoreNote);

    DoWorker(apiUrl(QStringLiteral("/groups/0/action")), QStringLiteral("PUT"),
             QStringLiteral(R"({"on":true})"), nullptr, 0);
    // The lights come on before their settings arrive; events run meanwhile.
    m_restoring = true;
    SleepX(1000);
    m_restoring = false;
    if (Shutdown::isRequested()) return;

    QList<QPointer<Tbulb>> lights;
    for (Tbulb* bulb : Bulbs) lights << bulb;
    // Each light's request leaves 100 ms after the previous one, so a large
    // restore stays within the bridge's budget of about ten commands a second.
    const auto start =
        RequestSpacer::Clock::now() +
        std::chrono::milliseconds(lastthreadcreate.requestedDelay(RequestSpacer::kBridgeSpacingMs));
    for (int i = 0; i < lights.size(); ++i) {
        Tbulb* bulb = lights[i];
        if (!bulb) continue;
        file.readLight(bulb->FBulbNum, *bulb);
        bulb->showRestoredState();
        const auto due = start + std::chrono::milliseconds(RequestSpacer::kBridgeSpacingMs * i);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            due - RequestSpacer::Clock::now());
        DoWorkerAt(
            bulb->stateUrl(), QStringLiteral("PUT"), restoreBody(*bulb),
            [bulb](Worker* w) { bulb->bulbStateReturn(w); },
            static_cast<int>(std::max<std::int64_t>(0, wait.count())), bulb);
    }
}
