#pragma once

#include "discovery/udpexchange.h"
#include "discovery/udptarget.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The SSDP search for bridges: one M-SEARCH datagram to the SSDP group (or a
// configured target), then every reply until the line goes quiet.
//
// Listening ends when receiveTimeoutMs pass without any datagram, or at the
// latest totalCapMs after the search was sent: devices that keep sending (some
// announce themselves over and over) used to keep the search running forever.
class SsdpSearch {
public:
    static constexpr int Mx = 10;
    static constexpr int ReceiveTimeoutMs = 1000;
    static constexpr int TotalCapMs = (Mx + 2) * 1000;
    static constexpr int BufferSize = 8192;
    // Datagrams kept from one search, and from one sender (a bridge answers
    // with three): a flood must not grow memory, nor crowd out other senders.
    static constexpr int MaxDatagrams = 256;
    static constexpr int MaxPerSender = 16;

    // Lines for the caller's log.
    static QString couldNotCreateClientText() {
        return QStringLiteral("Could not create UDP client.");
    }
    static QString receiveFailedText() { return QStringLiteral("exception in repeat proc."); }

    struct Result {
        // False when no socket could be made (logLines then holds
        // couldNotCreateClientText()).
        bool clientCreated = false;
        // Every datagram that fitted the buffer, in arrival order; larger
        // ones are counted in oversized and otherwise ignored. A datagram equal
        // to one its sender already sent, or beyond MaxPerSender or
        // MaxDatagrams, is counted in dropped and not kept.
        QList<UdpExchange::Datagram> datagrams;
        int oversized = 0;
        int dropped = 0;
        // True when the search stopped at the total cap, not by going quiet.
        bool reachedCap = false;
        // Lines the caller adds to its log, in order, word for word.
        QStringList logLines;
        // Technical detail of a failure (socket, send or receive), for
        // diagnostics; not one of the log texts.
        QString error;
    };

    // The 95-byte search datagram.
    static QByteArray searchMessage();

    // Sends the search and listens. Blocks for up to totalCapMs (plus the
    // time to send).
    static Result run(const UdpTarget& target = UdpTarget::ssdpDefault(),
                      int receiveTimeoutMs = ReceiveTimeoutMs, int totalCapMs = TotalCapMs);

    // A bridge identifies itself by "IpBridge/" in its SERVER header; the
    // test is a case-sensitive substring anywhere in the datagram.
    static bool isBridgeReply(const QByteArray& datagram);

    // The address to list for a bridge reply: the sender's IP, plus ":PORT"
    // when the reply's LOCATION names that same IP with a port other than 80.
    // Real bridges say port 80 and are listed by plain IP; several simulated
    // bridges on one host differ only by port.
    static QString bridgeAddressFor(const UdpExchange::Datagram& datagram);

    // bridgeAddressFor() of every bridge reply, each once (compared
    // case-insensitively), in arrival order.
    static QStringList bridgeAddresses(const QList<UdpExchange::Datagram>& datagrams);
};
