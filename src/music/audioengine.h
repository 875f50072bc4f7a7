#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "music/audioerror.h"
#include "music/beatmapjob.h"

class QThread;
class AudioStream;

// Lumora's audio engine: plays one or more decoded streams on the system's audio
// device (QAudioSink) or on a silent output paced by the clock, meters their level,
// and calls back on every beat and with a BPM report. Every call may come from any
// thread; the streams live on the engine's own thread, where the callbacks run.
// Positions and lengths are byte counts of the decoded stream (16-bit stereo, 44100 Hz).
class AudioEngine {
public:
    enum class Output { Device, Silent };
    enum State { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };
    static constexpr int kBytesPerFrame = 4;

    using BeatProc = std::function<void(uint32_t handle, double beatSeconds)>;
    using BpmProc = std::function<void(uint32_t handle, float bpm)>;

    AudioEngine();
    ~AudioEngine();  // frees every stream and ends the engine thread
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Starts the engine. With `Device` and no usable device it fails (Driver) but
    // still starts, on the silent output. Again after success: Already.
    bool init(Output wanted);
    void free();
    bool initialised() const;
    bool usingDevice() const;
    QString outputName() const;  // the device's description, or "silent output"

    uint32_t streamCreateFile(const QString& path);  // 0 on failure
    bool streamFree(uint32_t handle);
    bool channelPlay(uint32_t handle, bool restart);
    bool channelPause(uint32_t handle);
    bool channelStop(uint32_t handle);
    int channelIsActive(uint32_t handle);
    int64_t channelGetLength(uint32_t handle);    // -1 on failure
    int64_t channelGetPosition(uint32_t handle);  // -1 on failure
    bool channelSetPosition(uint32_t handle, int64_t bytes);
    uint32_t channelGetLevel(uint32_t handle);  // left low, right high; 0xFFFFFFFF on failure

    // BPM reports every `periodSeconds` of playing, folded into [low 16 bits, high 16 bits].
    bool bpmCallbackSet(uint32_t handle, BpmProc proc, double periodSeconds, uint32_t minMax);
    bool beatCallbackSet(uint32_t handle, BeatProc proc);
    bool bpmFree(uint32_t handle);
    bool beatFree(uint32_t handle);
    // What builds a new stream's beat map (computeBeatMap unless set).
    void setBeatMapBuilder(BeatMapJob::Builder builder);
    // Beats of the beat map (known ahead) are called this much before they are heard.
    bool setBeatLead(uint32_t handle, double seconds);
    bool beatMapReady(uint32_t handle);

    // The code of this thread's last failed call (Ok after a successful one).
    static AudioError errorGetCode();

    // Runs `fn` on the engine thread and waits for it.
    void runOnEngine(const std::function<void()>& fn);
    void runTasks();               // the engine thread's side of runOnEngine
    bool isWake(const QEvent* e);  // is e the wake-up that runOnEngine posts?

private:
    AudioStream* find(uint32_t handle);
    template <class R>
    R call(uint32_t handle, R failed, const std::function<R(AudioStream&)>& fn);

    struct Task {
        const std::function<void()>* fn;
        bool done;
    };
    std::mutex m_taskMutex;
    std::condition_variable m_taskDone;
    std::deque<Task*> m_tasks;
    QThread* m_thread = nullptr;
    QObject* m_home = nullptr;                                   // lives on the engine thread
    std::map<uint32_t, std::unique_ptr<AudioStream>> m_streams;  // engine thread only
    uint32_t m_nextHandle = 0x1000;
    Output m_output = Output::Silent;
    BeatMapJob::Builder m_mapBuilder = computeBeatMap;
    QString m_outputName;
    bool m_init = false;
};
