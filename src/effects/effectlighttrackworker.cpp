/*
 * Plays a shared track with a LightTrackPlayer on the effect thread. The worker hands the player
 * hooks that turn each send into a bridge URL, each wait into the thread's interruptible pause,
 * and each stop check into stopRequested. Every state change is started as a spaced worker under
 * the LightTrack owner, with no reply handler.
 */
#include "effects/effectlighttrackworker.h"

#include "bridge_api/requestspacer.h"
#include "bridge_api/worker.h"
#include "effects/lighttrackplayer.h"

EffectLightTrackWorker::EffectLightTrackWorker(QString ip, QString key,
                                               RequestSpacer& lastthreadcreate,
                                               std::shared_ptr<const TrackLines> track)
    : FTrack(std::move(track)),
      FIP(std::move(ip)),
      FKey(std::move(key)),
      m_lastthreadcreate(lastthreadcreate) {}

void EffectLightTrackWorker::run() {
    LightTrackPlayer::Hooks hooks;
    hooks.send = [this](bool group, int number, const QString& body) {
        // A group number fills the group-action resource; otherwise it is a light number in the
        // light-state resource.
        const QString url = group ? QStringLiteral("http://%1/api/%2/groups/%3/action")
                                  : QStringLiteral("http://%1/api/%2/lights/%3/state");
        SendTrackRequest(url.arg(FIP, FKey, QString::number(number)), body);
    };
    // pause's result is dropped here; the player learns of a stop through the stopRequested hook.
    hooks.wait = [this](int ms) { pause(std::chrono::milliseconds(ms)); };
    hooks.stopRequested = [this] { return stopRequested(); };
    hooks.random = programRandom();
    // The track is dereferenced through FTrack, which this object holds for as long as it exists.
    LightTrackPlayer(*FTrack, std::move(hooks)).run();
}

void EffectLightTrackWorker::SendTrackRequest(const QString& url, const QString& body) {
    // Replies are not read: the worker itself switches on a light that is off.
    startSpacedWorker(m_lastthreadcreate, RequestSpacer::Owner::LightTrack, url,
                      QStringLiteral("PUT"), body, 0, nullptr, nullptr);
}
