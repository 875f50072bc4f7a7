#pragma once

#include <QString>
#include <QStringList>

// What the bridge's settings page sends and how it reads the answers: the
// configuration change, the whitelist delete and the searches for new devices.

// The bridge's editable network settings.
struct BridgeConfig {
    QString name;
    QString ipaddress;
    QString netmask;
    QString gateway;
    QString proxyaddress;
    int proxyport = 0;
    bool dhcp = false;
    bool portalservices = false;
};

// The PUT /config body with the members of `shown` that differ from `held`
// (texts compared exactly), in the order proxyport, name, proxyaddress,
// ipaddress, netmask, gateway, dhcp, portalservices; empty when none differs.
QString configChangeBody(const BridgeConfig& shown, const BridgeConfig& held);

// Applies the bridge's answer to a configuration change to `held`, element by
// element, and returns one log line per change or error. `readable` is false
// when the reply is no reply array or holds a value of the wrong kind; what
// came before the fault stays applied.
QStringList applyConfigReply(const QString& reply, BridgeConfig& held, bool& readable);

// The log lines for the answer to a whitelist delete (its first element only),
// and whether the bridge refused because entries are removed through the
// vendor's account portal alone.
struct WhitelistDeleteResult {
    QStringList log;
    bool removed = false;
    bool portalOnly = false;
};
WhitelistDeleteResult readWhitelistDelete(const QString& reply);
extern const QString kWhitelistPortalLine;

// The answer to POST /lights or /sensors: the text of the first element's
// success member `member` ("/lights"); `found` false when there is none.
struct SearchStart {
    bool found = false;
    bool started = false;  // the text is "Searching for new devices"
};
SearchStart readSearchStart(const QString& reply, const QString& member);

// The answer to GET /lights/new or /sensors/new.
struct SearchPoll {
    enum Kind { Active, Ended, Failed } kind = Failed;
    QString error;  // why it failed, for the log
};
SearchPoll readSearchPoll(const QString& reply);
