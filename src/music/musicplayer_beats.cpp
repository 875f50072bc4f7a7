// The music player's beat side: beats and BPM reports from the engine, handed to the
// GUI thread, the fallback timer, and the requests to the lights.
#include <QCheckBox>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>
#include <chrono>

#include <map>

#include "model/tbulb.h"
#include "music/musiclight.h"
#include "music/musicplayer.h"
#include "music/streampanel.h"
#include "music/streamsession.h"

namespace {
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void MusicPlayer::attachBeats() {
    const uint32_t stream = bassStream;
    // Both callbacks run on the engine's thread: they only hand over to the GUI thread,
    // where beats run one at a time. The engine is freed before the player goes.
    AudioEngine* engine = &m_engine;
    if (!m_engine.bpmCallbackSet(
            stream,
            [this](uint32_t s, float bpm) {
                handOver({s, false, 0, bpm});
            },
            4.0, 0x00C8002D))
        BassError(QStringLiteral("BPM_CallbackSet failed! BPM Detection will be 50%!"));
    if (!m_engine.beatCallbackSet(stream, [this, engine](uint32_t s, double beat) {
            // when the beat is heard, on the monotonic clock
            const double played =
                double(engine->channelGetPosition(s)) / AudioEngine::kBytesPerFrame / 44100.0;
            handOver({s, true, nowMs() + int64_t((beat - played) * 1000.0), 0});
        }))
        BassError(QStringLiteral("BPM_BeatCallbackSet failed! BPM Detection will be 50%!"));
    updateLead();
}

void MusicPlayer::handOver(const EngineCall& call) {
    bool wake = false;
    {
        std::lock_guard lock(m_callMutex);
        // a GUI thread that stalls for minutes must not let the list grow without end
        if (m_calls.size() >= 1024) return;
        wake = m_calls.empty();
        m_calls.push_back(call);
    }
    // one wake-up per batch; it carries no data
    if (wake) QMetaObject::invokeMethod(this, "takeEngineCalls", Qt::QueuedConnection);
}

void MusicPlayer::dropEngineCalls() {
    std::lock_guard lock(m_callMutex);
    m_calls.clear();
}

void MusicPlayer::takeEngineCalls() {
    std::vector<EngineCall> calls;
    {
        std::lock_guard lock(m_callMutex);
        calls.swap(m_calls);
    }
    const bool playing = m_engine.channelIsActive(bassStream) == AudioEngine::Playing;
    for (const EngineCall& call : calls) {
        // calls of a stream that has since been freed or replaced do nothing
        if (call.stream != bassStream) continue;
        if (!call.beat)
            testBPMProc(call.bpm);
        else if (playing)  // a beat handed over just before a pause would light a paused track
            BeatProc(call.heardAt);
    }
}

std::vector<MusicLight*> MusicPlayer::checkedLights() const {
    std::vector<MusicLight*> lights;
    for (int i = 0; i < lbMusicBulbs->count(); ++i) {
        QListWidgetItem* line = lbMusicBulbs->item(i);
        if (line->checkState() != Qt::Checked) continue;
        auto* light = dynamic_cast<MusicLight*>(line->data(Qt::UserRole).value<QObject*>());
        if (light) lights.push_back(light);
    }
    return lights;
}

void MusicPlayer::cancelHeldBeats() {
    // every light of the list: one unchecked since may still hold a beat
    for (int i = 0; i < lbMusicBulbs->count(); ++i)
        if (auto* light = dynamic_cast<MusicLight*>(
                lbMusicBulbs->item(i)->data(Qt::UserRole).value<QObject*>()))
            light->cancelHeldMusicStates();
}

// Map beats leave early by the slowest checked bridge's round trip; each request
// then waits for its own bridge's share.
void MusicPlayer::updateLead() {
    int lead = 0;
    if (chkAnticipate->isChecked()) {
        for (MusicLight* l : checkedLights()) lead = std::max(lead, l->bridgeRoundTripMs());
    }
    m_engine.setBeatLead(bassStream, lead / 1000.0);
}

void MusicPlayer::testBPMProc(float bpm) {
    m_lighting.testBPMProc(bpm);
}

void MusicPlayer::tmrBPMTimer() {
    const auto tick = m_lighting.fallbackTick(tmrBPM->interval(), nowMs());
    if (tick.interval != tmrBPM->interval()) tmrBPM->setInterval(tick.interval);
    if (tick.beat) BeatProc(0);
    updateLead();
}

void MusicPlayer::BeatProc(int64_t heardAtMs) {
    const int64_t now = nowMs();
    // Lights of a running stream all change on every beat; the others take turns by REST.
    std::vector<MusicLight*> rest;
    std::map<StreamSession*, std::vector<int>> streamed;
    for (MusicLight* l : checkedLights()) {
        if (StreamSession* s = streams->streamOf(dynamic_cast<Tbulb*>(l))) {
            streamed[s].push_back(l->musicLightNumber());
            m_lighting.forgetLight(l);
        } else {
            rest.push_back(l);
        }
    }
    if (!streamed.empty()) {
        // Shown when the beat is heard (at once when that has passed).
        const auto at = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(std::max<int64_t>(0, heardAtMs - now));
        const int interval = m_lighting.beatInterval();
        const int period = interval > 0 ? interval + 100 : 500;
        for (auto& [session, ids] : streamed) {
            for (const StreamBeats::Flash& f :
                 m_streamBeats.beat(ids, pbvoltrack1left->value(), pbvoltrack1right->value(),
                                    period))
                session->scene().flash(f.lightId, f.colour, f.peak, f.floor, f.decayMs, at);
            session->frameAt(at);
        }
    }
    const auto request = m_lighting.BeatProc(rest, pbvoltrack1left->value(),
                                             pbvoltrack1right->value(), now);
    if (!request) return;
    int delay = 0;
    if (heardAtMs > 0 && chkAnticipate->isChecked())
        delay = int(std::max<int64_t>(0, heardAtMs - now - request->light->bridgeRoundTripMs()));
    request->light->sendMusicState(request->body, delay);
}
