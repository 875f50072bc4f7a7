#include "music/audiostream.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

namespace {
constexpr int64_t kRate = AudioDecoder::kRate;
constexpr int64_t kRingFrames = 4 * kRate;    // covers any output buffer
constexpr int64_t kLevelFrames = kRate / 50;  // the level is the peak of the last 20 ms
constexpr int64_t kSilentAhead = kRate / 10;  // the silent output decodes 100 ms ahead

}  // namespace

AudioStream::AudioStream(uint32_t handle, AudioEngine::Output output,
                         BeatMapJob::Builder mapBuilder)
    : m_handle(handle),
      m_output(output),
      m_ring(size_t(kRingFrames) * 2, 0.0f),
      m_mapBuilder(std::move(mapBuilder)) {
    m_tick.setTimerType(Qt::PreciseTimer);
    m_tick.setInterval(2);
    QObject::connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
}

AudioStream::~AudioStream() {
    m_tick.stop();
    stopOutput();
    // dropping the job cancels the map without waiting for it
}

AudioError AudioStream::open(const QString& path) {
    m_path = path;
    const AudioError e = m_decoder.open(path);
    if (e != AudioError::Ok) return e;
    // The beat map is built from a second decoder, far faster than real time.
    m_map = std::make_unique<BeatMapJob>(path, m_mapBuilder);
    return AudioError::Ok;
}

void AudioStream::takeMap() {
    if (m_schedule.mapReady() || !m_map) return;
    if (auto beats = m_map->take()) m_schedule.setMap(std::move(*beats));
}

bool AudioStream::mapReady() {
    takeMap();
    return m_schedule.mapReady();
}

void AudioStream::setBpmProc(AudioEngine::BpmProc proc, double period, float lo, float hi) {
    m_bpmProc = std::move(proc);
    m_bpmReporter.configure(period, lo, hi);
    m_bpmReporter.restart(double(playedFrames()) / kRate);
}

int64_t AudioStream::pull(int64_t frames) {
    if (frames <= 0 || m_decodedAll) return 0;
    std::vector<float> buf;
    buf.reserve(size_t(frames) * 2);
    const int64_t got = m_decoder.read(buf, frames);
    if (got < frames && m_decoder.atEnd()) m_decodedAll = true;
    if (got <= 0) return 0;
    const int64_t first = m_base + m_handed;
    for (int64_t i = 0; i < got; ++i) {
        const size_t at = size_t((first + i) % kRingFrames) * 2;
        m_ring[at] = buf[size_t(i) * 2];
        m_ring[at + 1] = buf[size_t(i) * 2 + 1];
    }
    m_ringEnd = first + got;
    m_newLive.clear();
    m_live.process(buf.data(), size_t(got), m_newLive);
    for (double b : m_newLive) m_schedule.addLive(b);
    m_handed += got;
    return got;
}

qint64 AudioStream::pullPcm(char* data, qint64 maxBytes) {
    const int64_t frames = maxBytes / AudioEngine::kBytesPerFrame;
    const int64_t first = m_base + m_handed;
    const int64_t got = pull(frames);
    auto* out = reinterpret_cast<int16_t*>(data);
    for (int64_t i = 0; i < got * 2; ++i) {
        const size_t at = size_t(((first + i / 2) % kRingFrames) * 2 + (i % 2));
        const float v = std::clamp(m_ring[at], -1.0f, 1.0f);
        out[i] = int16_t(std::lrint(v * 32767.0f));
    }
    return got * AudioEngine::kBytesPerFrame;
}

namespace {
// Frames played in `nsecs`; whole seconds apart so days of play cannot overflow.
int64_t framesIn(int64_t nsecs) {
    constexpr int64_t kSecond = 1000000000;
    return nsecs / kSecond * kRate + nsecs % kSecond * kRate / kSecond;
}
}  // namespace

int64_t AudioStream::playedFrames() {
    int64_t inSession = 0;
    if (m_output == AudioEngine::Output::Silent) {
        inSession = m_clockFrames;
        if (m_state == AudioEngine::Playing && m_clock.isValid())
            inSession += framesIn(m_clock.nsecsElapsed());
    } else if (m_sink) {
        // what was handed over less what still waits in the device's buffer
        const int64_t queued =
            (m_sink->bufferSize() - m_sink->bytesFree()) / AudioEngine::kBytesPerFrame;
        inSession = std::max<int64_t>(0, m_handed - queued);
    } else {
        inSession = m_clockFrames;
    }
    return m_base + std::clamp<int64_t>(inSession, 0, m_decodedAll ? m_handed : INT64_MAX);
}

void AudioStream::startOutput() {
    if (m_output == AudioEngine::Output::Silent) {
        m_clock.start();
        return;
    }
    if (m_sink) {
        m_sink->resume();
        return;
    }
    QAudioFormat fmt;
    fmt.setSampleRate(int(kRate));
    fmt.setChannelCount(2);
    fmt.setSampleFormat(QAudioFormat::Int16);
    m_sink = new QAudioSink(QMediaDevices::defaultAudioOutput(), fmt, this);
    // Pushed, not pulled: the stream fills every byte the device has free, so the
    // server's pre-buffer fills and playback starts at once.
    m_source = m_sink->start();
    feedDevice();
}

void AudioStream::feedDevice() {
    if (!m_sink || !m_source || m_decodedAll) return;
    const qint64 free =
        m_sink->bytesFree() / AudioEngine::kBytesPerFrame * AudioEngine::kBytesPerFrame;
    if (free <= 0) return;
    QByteArray pcm(free, Qt::Uninitialized);
    const qint64 got = pullPcm(pcm.data(), free);
    if (got > 0) m_source->write(pcm.constData(), got);
}

namespace {
// Qt's PulseAudio sink can still be called back from the sound server's thread just
// after it was stopped (seen: a crash in its stateChanged as a stream was freed). A
// stopped sink is therefore kept a while before it is deleted; the last ones stay
// until the program ends.
void retire(QAudioSink* sink) {
    using Clock = std::chrono::steady_clock;
    struct Retired {
        std::mutex mutex;
        std::vector<std::pair<Clock::time_point, QAudioSink*>> sinks;
    };
    static auto* retired = new Retired;  // never destroyed: sinks may outlive every stream
    sink->setParent(nullptr);
    std::vector<QAudioSink*> old;
    {
        const auto now = Clock::now();
        std::lock_guard lock(retired->mutex);
        auto& list = retired->sinks;
        // only this thread's own sinks can be deleted here
        const auto due = [&](const auto& r) {
            return now - r.first > std::chrono::seconds(2) &&
                   r.second->thread() == QThread::currentThread();
        };
        for (const auto& r : list)
            if (due(r)) old.push_back(r.second);
        list.erase(std::remove_if(list.begin(), list.end(), due), list.end());
        list.emplace_back(now, sink);
    }
    for (QAudioSink* s : old) delete s;
}
}  // namespace

void AudioStream::stopOutput() {
    if (m_output == AudioEngine::Output::Silent) {
        if (m_clock.isValid()) m_clockFrames += framesIn(m_clock.nsecsElapsed());
        m_clock.invalidate();
        return;
    }
    if (m_sink) {
        m_clockFrames = playedFrames() - m_base;
        m_sink->stop();
        retire(m_sink);
        m_sink = nullptr;
    }
    m_source = nullptr;  // the sink's own device
}

AudioError AudioStream::play(bool restart) {
    if (restart || m_state == AudioEngine::Stopped) {
        const bool ended = m_decodedAll && playedFrames() >= m_base + m_handed;
        if (restart || ended) {
            const AudioError e = seek(0);
            if (e != AudioError::Ok) return e;
        }
    }
    if (m_state == AudioEngine::Playing) return AudioError::Ok;
    if (m_state == AudioEngine::Paused && m_output == AudioEngine::Output::Device && m_sink) {
        m_sink->resume();
    } else {
        if (m_output == AudioEngine::Output::Silent) {
            pull(kSilentAhead);
        }
        startOutput();
        if (sinkFailed()) {
            stopOutput();
            return AudioError::Start;
        }
    }
    if (m_output == AudioEngine::Output::Silent && !m_clock.isValid()) m_clock.start();
    m_state = AudioEngine::Playing;
    m_tick.start();
    return AudioError::Ok;
}

void AudioStream::pause() {
    if (m_state != AudioEngine::Playing) return;
    if (m_output == AudioEngine::Output::Silent) {
        stopOutput();
    } else if (m_sink) {
        m_sink->suspend();
    }
    m_state = AudioEngine::Paused;
    m_tick.stop();
}

void AudioStream::stop() {
    // keep the position: a later play goes on from here
    const int64_t at = playedFrames();
    m_tick.stop();
    m_state = AudioEngine::Stopped;
    seek(at);
}

// A new output session at `frame`: nothing buffered survives.
AudioError AudioStream::seek(int64_t frame) {
    const int64_t length = lengthFrames();
    if (frame < 0 || (length > 0 && frame > length)) return AudioError::Position;
    const bool wasPlaying = m_state == AudioEngine::Playing;
    stopOutput();
    if (!m_decoder.seek(frame)) return AudioError::Position;
    m_base = m_decoder.positionFrames();
    m_handed = 0;
    m_clockFrames = 0;
    m_decodedAll = false;
    m_ringEnd = m_base;
    std::fill(m_ring.begin(), m_ring.end(), 0.0f);
    m_live.restart(double(m_base) / kRate);
    m_schedule.reset(double(m_base) / kRate);
    m_bpmReporter.restart(double(m_base) / kRate);
    if (wasPlaying) {
        if (m_output == AudioEngine::Output::Silent) pull(kSilentAhead);
        startOutput();
        if (sinkFailed()) {
            finish();
            return AudioError::Start;
        }
    }
    return AudioError::Ok;
}

uint32_t AudioStream::level() {
    const int64_t end = std::min(playedFrames(), m_ringEnd);
    const int64_t begin = std::max({end - kLevelFrames, m_ringEnd - kRingFrames + 1, m_base});
    float left = 0, right = 0;
    for (int64_t f = begin; f < end; ++f) {
        const size_t at = size_t(f % kRingFrames) * 2;
        left = std::max(left, std::fabs(m_ring[at]));
        right = std::max(right, std::fabs(m_ring[at + 1]));
    }
    const auto scale = [](float v) { return uint32_t(std::lrint(std::min(v, 1.0f) * 32768.0f)); };
    return scale(left) | (scale(right) << 16);
}

bool AudioStream::sinkFailed() const {
    return m_sink && m_sink->state() == QAudio::StoppedState && m_sink->error() != QAudio::NoError;
}

void AudioStream::finish() {
    m_tick.stop();
    stopOutput();
    m_state = AudioEngine::Stopped;
}

void AudioStream::tick() {
    if (m_state != AudioEngine::Playing) return;
    takeMap();
    if (m_output == AudioEngine::Output::Silent) {
        const int64_t want = playedFrames() + kSilentAhead - (m_base + m_handed);
        if (want > 0) pull(want);
    } else {
        // the device went away (its server ended): the stream ends where it was heard
        if (sinkFailed()) {
            finish();
            return;
        }
        feedDevice();
    }
    const int64_t played = playedFrames();
    const double at = double(played) / kRate;
    if (m_beatProc) {
        for (double b : m_schedule.due(at, m_lead)) m_beatProc(m_handle, b);
    }
    if (m_bpmProc) {
        if (const auto bpm = m_bpmReporter.due(at, m_schedule)) m_bpmProc(m_handle, *bpm);
    }
    if (m_decodedAll && played >= m_base + m_handed) {
        finish();
        return;
    }
    // an underrun of the device is not the end: it plays on as soon as it is fed
    if (m_sink && m_sink->state() == QAudio::IdleState && m_decodedAll) finish();
}
