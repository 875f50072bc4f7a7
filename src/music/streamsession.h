#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "stream/dtlsstream.h"
#include "stream/streamscene.h"

class QTimer;
class TBridge;
class Worker;

// One bridge's entertainment stream, seen from the GUI thread: the group's stream
// is switched on over REST, the DTLS stream started, the group watched once a
// second (another app may take the stream over), and everything undone on stop, on
// failure and at the end. Every start, stop and failure is logged; while the
// bridge does not stream, its lights follow the beats by REST.
class StreamSession : public QObject {
    Q_OBJECT
public:
    enum class State { Off, Starting, Streaming, Failed };
    static constexpr int kWatchMs = 1000;

    explicit StreamSession(TBridge* bridge, QObject* parent = nullptr);
    ~StreamSession() override;  // ends a running stream and tells the bridge (bounded)

    TBridge* bridge() const { return m_bridge; }
    // Streams to entertainment group `groupId`; its lights start with the colours given.
    void start(int groupId, const std::vector<std::pair<int, StreamScene::Rgb>>& lights);
    // Ends streaming; the lights keep the last frame's colours.
    void stop();

    State state() const { return m_state; }
    bool streaming() const { return m_state == State::Streaming; }
    int groupId() const { return m_group; }
    // What the row on the music tab says.
    QString statusText() const { return m_status; }
    StreamScene& scene() { return *m_scene; }
    // A frame goes out when a beat is due.
    void frameAt(StreamScene::Clock::time_point at);
    std::uint64_t framesSent() const { return m_stream ? m_stream->framesSent() : m_framesSent; }

Q_SIGNALS:
    void changed();

private:
    void activated(Worker* w);
    void established();
    void failed(const QString& why, bool duringHandshake);
    void watch();
    void watched(Worker* w);
    void endStream();
    void deactivate();
    void setState(State s, const QString& status);
    QString bridgeName() const;
    QString groupUrl() const;
    void log(const QString& line) const;

    QPointer<TBridge> m_bridge;
    State m_state = State::Off;
    QString m_status;
    int m_group = -1;
    int m_lights = 0;
    bool m_activated = false;  // the bridge holds the stream for us
    std::shared_ptr<StreamScene> m_scene = std::make_shared<StreamScene>();
    DtlsStream* m_stream = nullptr;
    std::uint64_t m_framesSent = 0;
    QTimer* m_watch = nullptr;
    bool m_watching = false;  // a watch request is out
};
