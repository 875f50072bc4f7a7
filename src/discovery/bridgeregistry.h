#pragma once

#include "discovery/inifile.h"

#include <QString>
#include <QStringList>

// The registry of known bridges, "bridges.20" in the program folder: one
// section per bridge, named by its serial number (MAC without colons), in the
// order the bridges were first written. Keys:
//   lastip    the address ("IP" or "IP:PORT") the bridge was last seen at
//   username  the user name the bridge issued at pairing; files written
//             before this key existed simply lack it
//   clientkey the key the bridge issued beside the user name (32 hexadecimal
//             digits), the secret of its entertainment stream; bridges paired
//             before it was asked for lack it and cannot stream
// Nothing deletes a section. The file is saved atomically with mode 0600.
class BridgeRegistry {
public:
    static QString fileName() { return QStringLiteral("bridges.20"); }
    // The user name every request used before issued names were kept; still
    // the fallback for bridges with no stored user name.
    static QString fixedUserName() { return QStringLiteral("Tq9PlumbRay357746"); }

    // The longest bridge id accepted as a section name: a MAC is 12 hexadecimal
    // digits, a bridge id 16; anything much longer is no bridge's.
    static constexpr int MaxBridgeIdLength = 32;
    // True for a serial of the documented shape: 1 to MaxBridgeIdLength
    // hexadecimal digits. Only such serials become section names.
    static bool isBridgeId(const QString& serial);

    // Reads folder/bridges.20; a missing file is an empty registry. Returns an
    // error text, empty on success (see IniFile::load for what a failure means).
    QString load(const QString& folder);
    QString filePath() const { return m_ini.path(); }

    // Serial numbers in file order.
    QStringList serials() const { return m_ini.sections(); }
    bool contains(const QString& serial) const { return m_ini.hasSection(serial); }

    // Empty when the bridge or the key is unknown.
    QString lastIp(const QString& serial) const;
    QString userName(const QString& serial) const;
    // The stored client key as it stands in the file (check it with isClientKey).
    QString clientKey(const QString& serial) const;
    // 32 hexadecimal digits: 16 bytes of pre-shared key.
    static bool isClientKey(const QString& key);

    // Create the section when needed. Return false for a serial that is not a
    // bridge id or text an INI file cannot hold (see IniFile::setValue). Call
    // save() to persist.
    bool setLastIp(const QString& serial, const QString& ip);
    bool setUserName(const QString& serial, const QString& name);
    // The user name and client key of one pairing; a key that is empty or not 32
    // hexadecimal digits removes the stored one, which belonged to an older name.
    bool setPairing(const QString& serial, const QString& name, const QString& clientKey);

    // The stored user name of the bridge last seen at ip (compared trimmed and
    // case-insensitively). When several sections carry that address, the first
    // one in file order that has a user name wins. Empty when none is stored.
    QString userNameForAddress(const QString& ip) const;
    // The key for the authorisation check of the bridge at ip: its stored user
    // name, else fixedKey.
    QString keyForAddress(const QString& ip, const QString& fixedKey = fixedUserName()) const;
    // The client key stored with the user name `userName` for the bridge last seen
    // at ip; empty when none is stored. `problem` tells why a stored one is not used.
    QString clientKeyFor(const QString& ip, const QString& userName,
                         QString* problem = nullptr) const;

    // Error text, empty on success.
    QString save() const { return m_ini.save(); }

private:
    IniFile m_ini;
};
