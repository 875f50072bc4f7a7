/*
 * Keeps each bridge's address, user name and client key in an IniFile whose sections are named by
 * bridge serials. Setters refuse serials that fail isBridgeId before anything is written, and
 * lookups by address scan the sections in file order, matching the stored lastip trimmed and
 * case-insensitively. Nothing reaches the disk until save().
 */
#include "discovery/bridgeregistry.h"

#include <QDir>

namespace {
const QString LastIpKey = QStringLiteral("lastip");
const QString UserNameKey = QStringLiteral("username");
const QString ClientKeyKey = QStringLiteral("clientkey");
}  // namespace

bool BridgeRegistry::isBridgeId(const QString& serial) {
    // 1 to 32 hexadecimal digits in either case, with no separators.
    if (serial.isEmpty() || serial.size() > MaxBridgeIdLength) return false;
    for (const QChar c : serial) {
        const bool hex =
            (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) return false;
    }
    return true;
}

QString BridgeRegistry::load(const QString& folder) {
    return m_ini.load(QDir(folder).filePath(fileName()));
}

QString BridgeRegistry::lastIp(const QString& serial) const {
    return m_ini.value(serial, LastIpKey);
}

QString BridgeRegistry::userName(const QString& serial) const {
    return m_ini.value(serial, UserNameKey);
}

QString BridgeRegistry::clientKey(const QString& serial) const {
    return m_ini.value(serial, ClientKeyKey);
}

bool BridgeRegistry::isClientKey(const QString& key) {
    // 32 is within MaxBridgeIdLength, so isBridgeId only has to check the digits.
    return key.size() == 32 && isBridgeId(key);
}

bool BridgeRegistry::setPairing(const QString& serial, const QString& name,
                                const QString& clientKey) {
    // If the user name cannot be stored, the key is left as it was and false is returned.
    if (!setUserName(serial, name)) return false;
    if (isClientKey(clientKey)) return m_ini.setValue(serial, ClientKeyKey, clientKey);
    // Removing the old key keeps it from being paired with the new name; the outcome of the
    // removal does not change the result.
    m_ini.removeKey(serial, ClientKeyKey);
    return true;
}

bool BridgeRegistry::setLastIp(const QString& serial, const QString& ip) {
    if (!isBridgeId(serial)) return false;
    // The address is stored as given; only the serial and what IniFile accepts are checked.
    return m_ini.setValue(serial, LastIpKey, ip);
}

bool BridgeRegistry::setUserName(const QString& serial, const QString& name) {
    if (!isBridgeId(serial)) return false;
    return m_ini.setValue(serial, UserNameKey, name);
}

QString BridgeRegistry::userNameForAddress(const QString& ip) const {
    const QString wanted = ip.trimmed();
    if (wanted.isEmpty()) return QString();
    const QStringList all = serials();
    for (const QString& serial : all) {
        if (lastIp(serial).trimmed().compare(wanted, Qt::CaseInsensitive) != 0) continue;
        const QString name = userName(serial).trimmed();
        // A section with a matching address but no name does not end the search; a later section
        // may still supply the name.
        if (!name.isEmpty()) return name;
    }
    return QString();
}

QString BridgeRegistry::keyForAddress(const QString& ip, const QString& fixedKey) const {
    const QString stored = userNameForAddress(ip);
    // An address with no stored name falls back to fixedKey.
    return stored.isEmpty() ? fixedKey : stored;
}

QString BridgeRegistry::clientKeyFor(const QString& ip, const QString& user,
                                     QString* problem) const {
    // Cleared first so the caller never sees text from an earlier call.
    if (problem) problem->clear();
    const QString wanted = ip.trimmed();
    if (wanted.isEmpty()) return QString();
    const QStringList all = serials();
    for (const QString& serial : all) {
        if (lastIp(serial).trimmed().compare(wanted, Qt::CaseInsensitive) != 0) continue;
        // The key belongs to the user name it was issued with.
        if (userName(serial).trimmed() != user.trimmed()) continue;
        const QString key = clientKey(serial).trimmed();
        // An empty key marks a bridge paired without one; the scan moves on without reporting it.
        if (key.isEmpty()) continue;
        if (isClientKey(key)) return key;
        // A malformed key is reported through problem and the scan continues, so a later matching
        // section can still supply a valid key.
        if (problem)
            *problem = QStringLiteral("The client key stored for bridge %1 is not 32 hexadecimal "
                                      "digits; pair the bridge again to stream to it.")
                           .arg(serial);
    }
    return QString();
}
