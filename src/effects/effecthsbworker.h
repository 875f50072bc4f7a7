#pragma once

#include <QString>

#include "effects/effectthread.h"
#include "effects/hsbcycle.h"

class RequestSpacer;

// The random colour effect of one light: draws a state, waits until the
// bridge has been quiet for 150 ms, sends it, pauses, and again.
class EffectHSBWorker : public EffectThread, public HSBSettings {
    Q_OBJECT
public:
    // Two effects' requests to one bridge stay at least this far apart, and
    // from any other request to it.
    static constexpr int kQuietMs = 150;
    static constexpr int kSpacingStepMs = 100;

    EffectHSBWorker(const HSBSettings& settings, QString ip, QString key, int bulbNumber,
                    RequestSpacer& lastthreadcreate);

    const QString FIP;
    const QString FKey;
    const int Fbn;
    // The reply to the last request (GUI thread); the effect does not examine it.
    QString ret;

protected:
    void run() override;

private:
    RequestSpacer& m_lastthreadcreate;
};
