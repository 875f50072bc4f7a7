/*
 * Runs a thread-safe front end over the audio streams. Public calls may come from any thread, and
 * each one hands its work to a single engine thread. runOnEngine puts a pointer to a stack Task on
 * a mutex-guarded queue, posts a data-less wake-up event to an EngineHome object on that thread,
 * and blocks until runTasks marks the task done. Errors are kept per thread, so call copies the
 * engine thread's error code back to the caller. Streams are keyed by handle in m_streams, which
 * is touched only inside those tasks.
 */
#include "music/audioengine.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QEvent>
#include <QMediaDevices>
#include <QThread>
#include <condition_variable>
#include <mutex>

#include "music/audiostream.h"

namespace {
thread_local AudioError t_lastError = AudioError::Ok;

// Records `e` as this thread's last error and passes `value` through, so a failure path is a
// single `return fail(code, value)`.
template <class R>
R fail(AudioError e, R value) {
    t_lastError = e;
    return value;
}
}  // namespace

AudioEngine::AudioEngine() = default;

AudioEngine::~AudioEngine() {
    free();
}

AudioError AudioEngine::errorGetCode() {
    return t_lastError;
}

namespace {
// The engine of the engine thread that runs this code (set as the thread starts).
thread_local AudioEngine* t_engine = nullptr;

class EngineThread : public QThread {
public:
    explicit EngineThread(AudioEngine* engine) : m_engine(engine) {}

protected:
    // t_engine is set before exec() starts delivering events, so EngineHome::event on this thread
    // can always reach its engine.
    void run() override {
        t_engine = m_engine;
        exec();
        t_engine = nullptr;
    }

private:
    AudioEngine* m_engine;
};

// Lives on the engine thread; a wake-up event makes it run the queued tasks. A
// plain event rather than a queued functor: Qt creates and deletes nothing of ours
// across the threads, so race checkers see only the std::mutex hand-over.
class EngineHome : public QObject {
protected:
    bool event(QEvent* e) override {
        // Every event other than the wake-up goes to QObject's default handling.
        if (!t_engine || !t_engine->isWake(e)) return QObject::event(e);
        t_engine->runTasks();
        return true;
    }

public:
    static constexpr QEvent::Type kWake = QEvent::User;
};
}  // namespace

void AudioEngine::runOnEngine(const std::function<void()>& fn) {
    // With no thread yet, or when already on the engine thread (a task calling back in), fn runs
    // inline; queuing it there would wait on itself forever.
    if (!m_thread || QThread::currentThread() == m_thread) {
        fn();
        return;
    }
    // The task travels through a std::mutex, not through Qt's queue, so race checkers
    // see the order (Qt's own queue locks are invisible to them); the queued wake-up
    // carries no data.
    Task task{&fn, false};
    // The Task lives on this stack frame. It stays valid because this function returns only after
    // runTasks has set done under the lock. Qt takes ownership of the posted event.
    auto* wake = new QEvent(EngineHome::kWake);
    {
        std::lock_guard lock(m_taskMutex);
        m_tasks.push_back(&task);
    }
    QCoreApplication::postEvent(m_home, wake);
    std::unique_lock lock(m_taskMutex);
    // The predicate absorbs spurious wake-ups and notifications meant for other waiting callers.
    m_taskDone.wait(lock, [&] { return task.done; });
}

bool AudioEngine::isWake(const QEvent* e) {
    // The poster made the event before it queued its task; taking the lock first
    // orders this read after that.
    std::lock_guard lock(m_taskMutex);
    return e->type() == EngineHome::kWake;
}

void AudioEngine::runTasks() {
    // One wake-up drains every queued task, so a later wake-up may find the queue empty and return
    // at once.
    for (;;) {
        Task* task = nullptr;
        {
            std::lock_guard lock(m_taskMutex);
            if (m_tasks.empty()) return;
            task = m_tasks.front();
            m_tasks.pop_front();
        }
        (*task->fn)();
        // done is set and notified under the mutex, so the waiter cannot miss the change between
        // its check and its wait.
        std::lock_guard lock(m_taskMutex);
        task->done = true;
        m_taskDone.notify_all();
    }
}

bool AudioEngine::init(Output wanted) {
    if (m_init) return fail(AudioError::Already, false);
    AudioError result = AudioError::Ok;
    // The output starts as silent and becomes Device only if a default device accepts 16-bit
    // stereo at 44100 Hz.
    m_output = Output::Silent;
    m_outputName = QStringLiteral("silent output");
    if (wanted == Output::Device) {
        const QAudioDevice dev = QMediaDevices::defaultAudioOutput();
        QAudioFormat fmt;
        fmt.setSampleRate(44100);
        fmt.setChannelCount(2);
        fmt.setSampleFormat(QAudioFormat::Int16);
        if (dev.isNull()) {
            result = AudioError::Driver;
        } else if (!dev.isFormatSupported(fmt)) {
            result = AudioError::Format;
        } else {
            m_output = Output::Device;
            m_outputName = dev.description();
        }
    }
    // The thread and home are created even when the device check failed, so the engine still runs
    // on the silent output while returning false.
    m_thread = new EngineThread(this);
    m_thread->setObjectName(QStringLiteral("audio engine"));
    m_home = new EngineHome;
    m_home->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_home, &QObject::deleteLater);
    m_thread->start(QThread::TimeCriticalPriority);
    m_init = true;
    if (result != AudioError::Ok) return fail(result, false);
    t_lastError = AudioError::Ok;
    return true;
}

void AudioEngine::free() {
    if (!m_init) return;
    // Streams are destroyed on the engine thread, where their timers and sinks live, before that
    // thread's loop quits.
    runOnEngine([this] { m_streams.clear(); });
    m_thread->quit();
    m_thread->wait();
    // the engine thread's last look at the task queue happened before this point
    { std::lock_guard lock(m_taskMutex); }
    delete m_thread;
    m_thread = nullptr;
    m_home = nullptr;
    m_init = false;
    // the freed streams' maps were cancelled; they end within moments
    BeatMapJob::joinDropped(2000);
}

void AudioEngine::setBeatMapBuilder(BeatMapJob::Builder builder) {
    runOnEngine(
        [&] { m_mapBuilder = builder ? std::move(builder) : BeatMapJob::Builder(computeBeatMap); });
}

bool AudioEngine::initialised() const {
    return m_init;
}
bool AudioEngine::usingDevice() const {
    return m_init && m_output == Output::Device;
}
QString AudioEngine::outputName() const {
    return m_outputName;
}

AudioStream* AudioEngine::find(uint32_t handle) {
    auto it = m_streams.find(handle);
    return it == m_streams.end() ? nullptr : it->second.get();
}

template <class R>
R AudioEngine::call(uint32_t handle, R failed, const std::function<R(AudioStream&)>& fn) {
    // Every per-stream call funnels through here. An uninitialised engine fails at once; an
    // unknown handle yields Handle.
    if (!m_init) return fail(AudioError::Init, failed);
    R result = failed;
    AudioError error = AudioError::Ok;
    runOnEngine([&] {
        AudioStream* s = find(handle);
        if (!s) {
            error = AudioError::Handle;
            return;
        }
        t_lastError = AudioError::Ok;
        result = fn(*s);
        // t_lastError is thread_local, so fn's error is visible only on the engine thread and must
        // be carried out in `error`. Any non-Ok error makes the call return `failed`, even if fn
        // returned something else.
        error = t_lastError;  // the engine thread's own record of this call
    });
    t_lastError = error;
    return error == AudioError::Ok ? result : failed;
}

uint32_t AudioEngine::streamCreateFile(const QString& path) {
    if (!m_init) return fail(AudioError::Init, 0u);
    uint32_t handle = 0;
    AudioError error = AudioError::Ok;
    runOnEngine([&] {
        // The stream is built with the next handle but consumes it only if open succeeds. Handles
        // therefore run 0x1000, 0x1001, … over successful opens only, and 0 stays the failure
        // value.
        auto s = std::make_unique<AudioStream>(m_nextHandle, m_output, m_mapBuilder);
        error = s->open(path);
        if (error != AudioError::Ok) return;
        handle = m_nextHandle++;
        m_streams.emplace(handle, std::move(s));
    });
    t_lastError = error;
    return handle;
}

bool AudioEngine::streamFree(uint32_t handle) {
    if (!m_init) return fail(AudioError::Init, false);
    bool found = false;
    runOnEngine([&] { found = m_streams.erase(handle) > 0; });
    // Success still goes through fail so that this thread's error is reset to Ok.
    return found ? fail(AudioError::Ok, true) : fail(AudioError::Handle, false);
}

bool AudioEngine::channelPlay(uint32_t handle, bool restart) {
    return call<bool>(handle, false, [&](AudioStream& s) {
        t_lastError = s.play(restart);
        return t_lastError == AudioError::Ok;
    });
}

bool AudioEngine::channelPause(uint32_t handle) {
    return call<bool>(handle, false, [](AudioStream& s) {
        if (s.state() != Playing) {
            t_lastError = AudioError::NoPlay;
            return false;
        }
        s.pause();
        return true;
    });
}

bool AudioEngine::channelStop(uint32_t handle) {
    return call<bool>(handle, false, [](AudioStream& s) {
        s.stop();
        return true;
    });
}

int AudioEngine::channelIsActive(uint32_t handle) {
    // A missing handle reads as Stopped; errorGetCode then tells it apart with Handle.
    return call<int>(handle, Stopped, [](AudioStream& s) { return s.state(); });
}

int64_t AudioEngine::channelGetLength(uint32_t handle) {
    // Frames become bytes at 4 per frame: 44100 frames (1 s) is reported as 176400.
    return call<int64_t>(handle, -1,
                         [](AudioStream& s) { return s.lengthFrames() * kBytesPerFrame; });
}

int64_t AudioEngine::channelGetPosition(uint32_t handle) {
    return call<int64_t>(handle, -1,
                         [](AudioStream& s) { return s.playedFrames() * kBytesPerFrame; });
}

bool AudioEngine::channelSetPosition(uint32_t handle, int64_t bytes) {
    return call<bool>(handle, false, [&](AudioStream& s) {
        // Bytes are truncated to whole frames: 10 bytes seeks to frame 2.
        t_lastError = s.seek(bytes / kBytesPerFrame);
        return t_lastError == AudioError::Ok;
    });
}

uint32_t AudioEngine::channelGetLevel(uint32_t handle) {
    return call<uint32_t>(handle, 0xFFFFFFFFu, [](AudioStream& s) {
        if (s.state() != Playing) {
            t_lastError = AudioError::NoPlay;
            return 0xFFFFFFFFu;
        }
        return s.level();
    });
}

bool AudioEngine::bpmCallbackSet(uint32_t handle, BpmProc proc, double periodSeconds,
                                 uint32_t minMax) {
    // For example, minMax = (180 << 16) | 60 gives 60–180. (100 << 16) | 60 fails hi ≥ 2·lo (100 <
    // 120) and falls back to 45–200, as does a zero low half.
    float lo = float(minMax & 0xFFFF), hi = float(minMax >> 16);
    if (lo <= 0 || hi < lo * 2) {
        lo = 45;
        hi = 200;
    }
    return call<bool>(handle, false, [&](AudioStream& s) {
        s.setBpmProc(std::move(proc), periodSeconds, lo, hi);
        return true;
    });
}

bool AudioEngine::beatCallbackSet(uint32_t handle, BeatProc proc) {
    return call<bool>(handle, false, [&](AudioStream& s) {
        s.setBeatProc(std::move(proc));
        return true;
    });
}

bool AudioEngine::bpmFree(uint32_t handle) {
    return call<bool>(handle, false, [](AudioStream& s) {
        // Clearing the callback also restores the default 4 s period and the 45–200 range.
        s.setBpmProc({}, 4, 45, 200);
        return true;
    });
}

bool AudioEngine::beatFree(uint32_t handle) {
    return call<bool>(handle, false, [](AudioStream& s) {
        s.setBeatProc({});
        return true;
    });
}

bool AudioEngine::setBeatLead(uint32_t handle, double seconds) {
    return call<bool>(handle, false, [&](AudioStream& s) {
        // A negative lead is clamped to zero, so map beats are never called after they are heard.
        s.setBeatLead(std::max(0.0, seconds));
        return true;
    });
}

bool AudioEngine::beatMapReady(uint32_t handle) {
    return call<bool>(handle, false, [](AudioStream& s) { return s.mapReady(); });
}
