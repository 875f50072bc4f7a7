// The music player's beat side: beats and BPM reports from the engine, handed to the
// GUI thread, the fallback timer, and the requests to the lights.
#include <QCheckBox>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <chrono>

#include "music/musiclight.h"
#include "music/musicplayer.h"

namespace {
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void MusicPlayer::attachBeats() {
    const uint32_t stream = bassStream;
    QPointer<MusicPlayer> self(this);
    // Both callbacks run on the engine's thread: they only hand over to the GUI thread,
    // where beats run one at a time.
    AudioEngine* engine = &m_engine;
    if (!m_engine.bpmCallbackSet(
            stream,
            [self, stream](uint32_t, float bpm) {
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, stream, bpm] {
                        if (self && self->bassStream == stream) self->testBPMProc(bpm);
                    },
                    Qt::QueuedConnection);
            },
            4.0, 0x00C8002D))
        BassError(QStringLiteral("BPM_CallbackSet failed! BPM Detection will be 50%!"));
    if (!m_engine.beatCallbackSet(stream, [self, stream, engine](uint32_t, double beat) {
            // when the beat is heard, on the monotonic clock
            const double played =
                double(engine->channelGetPosition(stream)) / AudioEngine::kBytesPerFrame / 44100.0;
            const int64_t heardAt = nowMs() + int64_t((beat - played) * 1000.0);
            QMetaObject::invokeMethod(
                self.data(),
                [self, stream, heardAt] {
                    if (self && self->bassStream == stream) self->BeatProc(heardAt);
                },
                Qt::QueuedConnection);
        }))
        BassError(QStringLiteral("BPM_BeatCallbackSet failed! BPM Detection will be 50%!"));
    updateLead();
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
    const auto request = m_lighting.BeatProc(checkedLights(), pbvoltrack1left->value(),
                                             pbvoltrack1right->value(), now);
    if (!request) return;
    int delay = 0;
    if (heardAtMs > 0 && chkAnticipate->isChecked())
        delay = int(std::max<int64_t>(0, heardAtMs - now - request->light->bridgeRoundTripMs()));
    request->light->sendMusicState(request->body, delay);
}
