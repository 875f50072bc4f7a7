#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

#include "music/audiodecoder.h"
#include "music/audioengine.h"
#include "music/beatmapjob.h"
#include "music/beattracking.h"

class QAudioSink;
class QIODevice;

// One playing file: decoder, output, level meter and beats. Lives on the engine thread.
class AudioStream : public QObject {
public:
    AudioStream(uint32_t handle, AudioEngine::Output output, BeatMapJob::Builder mapBuilder);
    ~AudioStream() override;

    AudioError open(const QString& path);
    AudioError play(bool restart);
    void pause();
    void stop();
    int state() const { return m_state; }
    int64_t lengthFrames() const { return m_decoder.lengthFrames(); }
    int64_t playedFrames();
    AudioError seek(int64_t frame);
    uint32_t level();

    void setBeatProc(AudioEngine::BeatProc proc) { m_beatProc = std::move(proc); }
    void setBpmProc(AudioEngine::BpmProc proc, double period, float lo, float hi);
    void setBeatLead(double seconds) { m_lead = seconds; }
    bool mapReady();

    // Decodes into `data` as 16-bit stereo for the device; 0 at the end.
    qint64 pullPcm(char* data, qint64 maxBytes);

private:
    void tick();
    int64_t pull(int64_t frames);  // decode, meter and track; returns frames decoded
    void startOutput();
    void feedDevice();
    void stopOutput();
    void finish();
    bool sinkFailed() const;
    void takeMap();

    uint32_t m_handle;
    AudioEngine::Output m_output;
    AudioDecoder m_decoder;
    QString m_path;
    int m_state = AudioEngine::Stopped;

    // Output session: frames from m_base on were handed to the output.
    int64_t m_base = 0;
    int64_t m_handed = 0;
    QAudioSink* m_sink = nullptr;
    QIODevice* m_source = nullptr;  // the sink's device while it runs
    QElapsedTimer m_clock;          // silent output: runs while playing
    int64_t m_clockFrames = 0;      // silent output: played before the clock's last start
    bool m_decodedAll = false;

    // Recent decoded samples, for the level at the played position.
    std::vector<float> m_ring;
    int64_t m_ringEnd = 0;  // absolute frame after the newest sample

    LiveBeatTracker m_live;
    BeatSchedule m_schedule;
    std::vector<double> m_newLive;
    AudioEngine::BeatProc m_beatProc;
    AudioEngine::BpmProc m_bpmProc;
    BpmReporter m_bpmReporter;
    double m_lead = 0;
    QTimer m_tick;

    BeatMapJob::Builder m_mapBuilder;
    std::unique_ptr<BeatMapJob> m_map;
};
