// Saving the state of all lights of a bridge to a ".bulbstate" file and restoring it.
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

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

QString lightName(const Tbulb* bulb) {
    return QStringLiteral("%1(%2)").arg(bulb->Fname, QString::number(bulb->FBulbNum));
}

QString bridgeLabel(const QString& name, const QString& serial) {
    return name.isEmpty() ? serial : QStringLiteral("\"%1\" (%2)").arg(name, serial);
}
}  // namespace

Worker* TBridge::DoWorkerAt(const QString& sUrl, const QString& sMeth, const QString& sParams,
                            Worker::Handler nOnReturn, int startDelay, QObject* owner) {
    const auto planned = RequestSpacer::Clock::now() + std::chrono::milliseconds(startDelay);
    if (planned > lastthreadcreate.stamp()) lastthreadcreate.stampIn(startDelay);
    QObject* reportsTo = owner ? owner : this;
    return track(m_budget->submit(sUrl, sMeth, sParams, startDelay, reportsTo, std::move(nOnReturn)),
                 reportsTo);
}

QString TBridge::serial() const {
    return QString(F_mac).remove(QLatin1Char(':'));
}

void TBridge::setSnapshotBusy(bool busy) {
    m_snapshotBusy = busy;
    if (bSaveBulbState) bSaveBulbState->setEnabled(!busy);
    if (bLoadBulbState) bLoadBulbState->setEnabled(!busy);
    if (pbBulbState && !busy) pbBulbState->hide();
}

std::optional<OrderedJson> TBridge::fetchKeepingWindowPainted(const QString& path) {
    // The request runs on a worker while the window keeps handling its events,
    // bounded as the shared client bounds a request of its own.
    const HttpClient& http = m_context.http();
    const int limitMs = http.connectTimeout() + http.replyDeadline();
    QEventLoop wait;
    std::optional<QString> reply;
    QObject receiver;  // gone on return: a late reply finds nobody
    // Counted as the bridge's own request, so its pages show the wait.
    track(startSpacedWorker(lastthreadcreate, RequestSpacer::Owner::Bridge, apiUrl(path),
                            QStringLiteral("GET"), QString(), 0, &receiver,
                            [&reply, &wait](Worker* done) {
                                reply = done->FResult;
                                wait.quit();
                            }),
          this);
    QTimer::singleShot(limitMs > 0 ? limitMs : 30000, &wait, &QEventLoop::quit);
    wait.exec();
    if (!reply) return std::nullopt;
    return parseJson(*reply);
}

void TBridge::bSaveBulbStateClick() {
    if (m_snapshotBusy) return;
    Dialogs& dialogs = m_context.dialogs();
    QString path =
        dialogs.saveFile(QStringLiteral("Save current state to file"), kFilter, QString());
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".bulbstate");

    // The values come fresh from the bridge, not from the models.
    QPointer<TBridge> alive(this);
    setSnapshotBusy(true);
    if (pbBulbState) {
        pbBulbState->setRange(0, 0);  // waiting, for as long as it takes
        pbBulbState->show();
    }
    const auto lights = fetchKeepingWindowPainted(QStringLiteral("/lights"));
    if (!alive || Shutdown::isRequested()) return;
    setSnapshotBusy(false);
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
    if (!file.bridgeSerial().isEmpty() &&
        file.bridgeSerial().compare(serial(), Qt::CaseInsensitive) != 0) {
        // Light numbers name other lights on another bridge: nothing of it can stay.
        m_context.Add2Log(QStringLiteral("%1 held a snapshot of bridge %2; it now holds one of "
                                         "bridge %3 alone.")
                              .arg(path, bridgeLabel(file.bridgeName(), file.bridgeSerial()),
                                   bridgeLabel(F_Name, serial())));
        file = BulbStateFile();
    }
    file.setBridge(serial(), F_Name);
    for (const Tbulb* bulb : Bulbs) {
        const auto it = lights->find(std::to_string(bulb->FBulbNum));
        file.writeLight(bulb->FBulbNum, it == lights->end() ? nullptr : &*it);
    }
    if (const QString error = file.save(path); !error.isEmpty()) dialogs.information(error);
}

void TBridge::bLoadBulbStateClick() {
    if (m_snapshotBusy) return;  // a click during our own pause
    Dialogs& dialogs = m_context.dialogs();
    const QString path = dialogs.openFile(QStringLiteral("Load state from file"), kFilter);
    if (path.isEmpty()) return;
    BulbStateFile file;
    if (const QString error = file.load(path); !error.isEmpty()) {
        dialogs.information(error);
        return;
    }
    if (file.uncheckable())
        m_context.Add2Log(QStringLiteral("%1 has no check line (it was written before snapshots "
                                         "had one), so a cut in it cannot be told.")
                              .arg(path));
    if (!file.bridgeSerial().isEmpty() &&
        file.bridgeSerial().compare(serial(), Qt::CaseInsensitive) != 0) {
        const QString question =
            QStringLiteral(
                "This snapshot was taken of bridge %1, not of bridge %2. Its light "
                "numbers may name other lights here.\r\n\r\nRestore it on %2 anyway?")
                .arg(bridgeLabel(file.bridgeName(), file.bridgeSerial()),
                     bridgeLabel(F_Name, serial()));
        if (!dialogs.yesNo(question)) return;
    }

    // Exactly the lights the file holds, in the bridge's order.
    QList<QPointer<Tbulb>> lights;
    QStringList notHeld;
    QList<int> known;
    for (Tbulb* bulb : Bulbs) {
        known << bulb->FBulbNum;
        if (file.hasLight(bulb->FBulbNum))
            lights << bulb;
        else
            notHeld << lightName(bulb);
    }
    QStringList foreign;
    for (const int n : file.lights())
        if (!known.contains(n)) foreign << QString::number(n);
    if (!foreign.isEmpty())
        m_context.Add2Log(
            QStringLiteral("%1 holds lights that bridge %2 does not have: %3.")
                .arg(path, bridgeLabel(F_Name, serial()), foreign.join(QStringLiteral(", "))));
    if (lights.isEmpty()) {
        dialogs.information(QStringLiteral("%1 holds none of the lights of bridge %2.")
                                .arg(path, bridgeLabel(F_Name, serial())));
        return;
    }
    if (!notHeld.isEmpty())
        m_context.Add2Log(
            QStringLiteral("%1 does not hold these lights of bridge %2; they are left "
                           "as they are: %3.")
                .arg(path, bridgeLabel(F_Name, serial()), notHeld.join(QStringLiteral(", "))));
    dialogs.information(kRestoreNote);

    QPointer<TBridge> alive(this);
    setSnapshotBusy(true);
    m_restoreTotal = static_cast<int>(lights.size());
    m_restoreDone = 0;
    if (pbBulbState) {
        pbBulbState->setRange(0, m_restoreTotal);
        pbBulbState->setValue(0);
        pbBulbState->show();
    }
    // The lights come on before their settings arrive; events run meanwhile.
    // All of the bridge's lights at once when the file holds them all, else each
    // of the file's lights, so that no other light changes.
    int pauseMs = 1000;
    if (notHeld.isEmpty()) {
        DoWorker(apiUrl(QStringLiteral("/groups/0/action")), QStringLiteral("PUT"),
                 QStringLiteral(R"({"on":true})"), nullptr, 0);
    } else {
        const int first = lastthreadcreate.requestedDelay(RequestSpacer::kBridgeSpacingMs);
        for (int i = 0; i < lights.size(); ++i)
            DoWorkerAt(lights[i]->stateUrl(), QStringLiteral("PUT"), onBody(true), nullptr,
                       first + RequestSpacer::kBridgeSpacingMs * i, lights[i]);
        pauseMs += first + RequestSpacer::kBridgeSpacingMs * static_cast<int>(lights.size() - 1);
    }
    SleepX(pauseMs);
    if (!alive) return;
    if (Shutdown::isRequested()) {
        setSnapshotBusy(false);
        return;
    }

    // Each light's request leaves 100 ms after the previous one, so a large
    // restore stays within the bridge's budget of about ten commands a second.
    const auto start =
        RequestSpacer::Clock::now() +
        std::chrono::milliseconds(lastthreadcreate.requestedDelay(RequestSpacer::kBridgeSpacingMs));
    for (int i = 0; i < lights.size(); ++i) {
        Tbulb* bulb = lights[i];
        if (!bulb) {
            restoreStepDone();
            continue;
        }
        file.readLight(bulb->FBulbNum, *bulb);
        bulb->showRestoredState();
        const auto due = start + std::chrono::milliseconds(RequestSpacer::kBridgeSpacingMs * i);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            due - RequestSpacer::Clock::now());
        DoWorkerAt(
            bulb->stateUrl(), QStringLiteral("PUT"), restoreBody(*bulb, bulb->takes),
            [this, bulb](Worker* w) {
                bulb->bulbStateReturn(w);
                restoreStepDone();
            },
            static_cast<int>(std::max<std::int64_t>(0, wait.count())), bulb);
    }
}

void TBridge::restoreStepDone() {
    ++m_restoreDone;
    if (pbBulbState) pbBulbState->setValue(m_restoreDone);
    if (m_restoreDone < m_restoreTotal) return;
    m_context.Add2Log(QStringLiteral("Restored %1 lights of bridge %2.")
                          .arg(QString::number(m_restoreTotal), bridgeLabel(F_Name, serial())));
    setSnapshotBusy(false);
}
