#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>

#include "stream/streamscene.h"

// An entertainment stream to one bridge on a thread of its own: a DTLS 1.2 session
// with a pre-shared key (the user name as identity, the client key as key, cipher
// PSK-AES128-GCM-SHA256) over UDP, then the scene's colours 50 times a second,
// repeated whether or not they changed, until stop(), the bridge's close notify,
// a refused datagram or the program's end. The handshake is bounded (2 s).
//
// Its signals come from the stream's thread; connect them queued.
class DtlsStream : public QThread {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kHandshakeLimitMs = 2000;
    static constexpr int kFrameMs = 20;
    static constexpr quint16 kDefaultPort = 2100;

    struct Config {
        QString host;  // an IPv4 address
        quint16 port = kDefaultPort;
        QString identity;  // the bridge user name
        QString keyHex;    // the client key, 32 hexadecimal digits
    };

    DtlsStream(Config config, std::shared_ptr<StreamScene> scene);
    ~DtlsStream() override;  // stops and waits

    // Ends the stream: the close notify goes out, the thread ends (bounded).
    void stop();
    // A beat is due at `at`: a frame goes out then (at once when `at` has passed),
    // and the regular frames follow from there.
    void sendAt(Clock::time_point at);

    std::uint64_t framesSent() const { return m_sent.load(); }

Q_SIGNALS:
    // The session is up; frames flow.
    void established();
    // The stream could not start, or ended without stop(): why, in words.
    void failed(const QString& why, bool duringHandshake);
    // stop() ended it (or the program's end).
    void closed();

protected:
    void run() override;

private:
    struct Session;
    bool handshake(Session& s, QString& why);
    QString stream(Session& s);
    void wake();

    Config m_config;
    std::shared_ptr<StreamScene> m_scene;
    std::atomic<bool> m_stop{false};
    std::atomic<Clock::rep> m_due{0};  // 0: no frame asked for
    std::atomic<std::uint64_t> m_sent{0};
    int m_wakeFd = -1;
};
