// Copying a light's colour and brightness from and to another light of its bridge.
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <memory>

#include "bridge_api/shutdown.h"
#include "bridge_api/worker.h"
#include "model/tbridge.h"
#include "model/tbulb.h"

namespace {
constexpr int kRereadWaitMs = 1000;
}  // namespace

Tbulb* Tbulb::copyPartner() const {
    if (!TcbCopyFrom || TcbCopyFrom->currentIndex() < 0) return nullptr;
    return qobject_cast<Tbulb*>(TcbCopyFrom->currentData().value<QObject*>());
}

void Tbulb::TbCopyFromClick() {
    if (m_copyWaiting) return;  // a click during our own wait
    QPointer<Tbulb> target(this);
    QPointer<Tbulb> source(copyPartner());
    if (!source) return;

    // The source is re-read first. Its reply is noticed through a flag the
    // handler shares: it stays valid whether or not the worker still exists.
    auto applied = std::make_shared<bool>(false);
    Tbulb* s = source;
    FBridge->track(FBridge->budget().submit(FBridge->apiUrl(QStringLiteral("/lights/%1").arg(s->FBulbNum)),
                                  QStringLiteral("GET"), QString(), 0, s,
                                  [s, applied](Worker* w) {
                                      s->BulbReloadReturn(w);
                                      *applied = true;
                                  }),
                   s);
    m_copyWaiting = true;
    QElapsedTimer waited;
    waited.start();
    while (!*applied && waited.elapsed() < kRereadWaitMs && !Shutdown::isRequested()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!*applied) QThread::msleep(2);
    }
    // Events ran during the wait: both lights and the target's page must still be there.
    if (!target) return;
    m_copyWaiting = false;
    if (!source || !TcbCopyFrom || !BulbTabControl) return;

    const QString body = copyBody(*source);
    if (body.isEmpty()) return;
    DoWorker(stateUrl(), QStringLiteral("PUT"), 0, &Tbulb::bulbStateReturn, body);
    TBulbReloadDelayed->restart();
}

void Tbulb::TbCopyToClick() {
    Tbulb* target = copyPartner();
    if (!target) return;
    const QString body = copyBody(*this);
    if (body.isEmpty()) return;
    target->DoWorker(target->stateUrl(), QStringLiteral("PUT"), 100, &Tbulb::bulbStateReturn, body);
    target->TBulbReloadDelayed->restart();
}
