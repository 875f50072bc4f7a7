#include "effects/effecthsbworker.h"

#include "bridge_api/requestspacer.h"
#include "bridge_api/restbudget.h"
#include "bridge_api/worker.h"

EffectHSBWorker::EffectHSBWorker(const HSBSettings& settings, QString ip, QString key,
                                 int bulbNumber, RequestSpacer& lastthreadcreate)
    : HSBSettings(settings),
      FIP(std::move(ip)),
      FKey(std::move(key)),
      Fbn(bulbNumber),
      m_lastthreadcreate(lastthreadcreate) {}

void EffectHSBWorker::run() {
    using std::chrono::milliseconds;
    const RandomRange random = programRandom();
    const QString url =
        QStringLiteral("http://%1/api/%2/lights/%3/state").arg(FIP, FKey, QString::number(Fbn));
    while (!stopRequested()) {
        const HSBCycle c = drawHSBCycle(*this, random);
        if (Frandomtransspeed) FSpeed = c.speed;
        // The bridge's last request (any sender's) must lie 150 ms back; the
        // check and the new stamp are one step, so two effects never both pass.
        if (!pause(milliseconds(kSpacingStepMs))) return;
        while (!m_lastthreadcreate.claimIfQuiet(kQuietMs))
            if (!pause(milliseconds(kSpacingStepMs))) return;
        Worker::Handler keep = [this](Worker* w) { ret = w->FResult; };
        // Through the bridge's traffic budget when it has one, as every other sender.
        if (RestBudget* budget = m_lastthreadcreate.budget())
            budget->submit(url, QStringLiteral("PUT"), hsbBody(c), 0, this, std::move(keep));
        else
            Worker::launch(url, QStringLiteral("PUT"), hsbBody(c), 0, this, std::move(keep));
        if (!pause(milliseconds(FSpeed))) return;
    }
}
