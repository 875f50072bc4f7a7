#pragma once

#include <QString>
#include <memory>

#include "effects/effectthread.h"

class RequestSpacer;
class TrackLines;

// Plays a light track on one bridge: every state change goes out on its own
// request worker at once, and stamps the bridge's last request time.
class EffectLightTrackWorker : public EffectThread {
    Q_OBJECT
public:
    EffectLightTrackWorker(QString ip, QString key, RequestSpacer& lastthreadcreate,
                           std::shared_ptr<const TrackLines> track);

    const std::shared_ptr<const TrackLines> FTrack;
    const QString FIP;
    const QString FKey;

protected:
    void run() override;

private:
    void SendTrackRequest(const QString& url, const QString& body);

    RequestSpacer& m_lastthreadcreate;
};
