#pragma once

#include "discovery/inifile.h"

#include <QList>
#include <QString>

#include <optional>

// One pairing as recorded in the pairing file.
struct PairingRecord {
    PairingRecord(QString ip_ = {}, QString hash_ = {}, QString clientKey_ = {})
        : ip(std::move(ip_)), hash(std::move(hash_)), clientKey(std::move(clientKey_)) {}

    QString ip;         // the address as the user gave it: "IP" or "IP:PORT"
    QString hash;       // the user name the bridge issued
    QString clientKey;  // the client key issued with it; empty when none was

    bool operator==(const PairingRecord&) const = default;
};

// The pairing file "bridges.ini" in the program folder. Pairing appends
// records "0", "1", ... (keys "ip" and "hash") and keeps the newest index in
// "count" of section "settings"; the next start-up converts the records into
// the registry and deletes the file. A record may also hold "clientkey".
class PairingFile {
public:
    // Record indexes beyond this are neither written nor read, so a damaged
    // "count" cannot make the conversion loop for long.
    static constexpr int MaxRecords = 1000;

    static QString fileName() { return QStringLiteral("bridges.ini"); }

    // Reads folder/bridges.ini; a missing file is an empty one. Error text,
    // empty on success.
    QString load(const QString& folder);
    QString filePath() const { return m_ini.path(); }
    bool exists() const;

    // "count" of "settings": -1 when absent or not a number.
    int count() const;

    // Appends a record: n = count + 1, writes n as "count" and ip and hash
    // into section n, saves atomically (mode 0600). Works on the file as it
    // is on disk now, so two programs pairing in turn do not overwrite each
    // other's records. Returns n, or -1 with
    // *error set when the record could not be written (the file on disk is
    // then unchanged), e.g. when "count" is present but not a usable number.
    int addRecord(const QString& ip, const QString& hash, QString* error = nullptr) {
        return addRecord(PairingRecord(ip, hash), error);
    }
    int addRecord(const PairingRecord& record, QString* error = nullptr);

    // The records the conversion reads: indexes 0 to "count" inclusive, with
    // a missing or unreadable "count" read as 0 (so record 0 is always
    // returned); a missing "ip" or "hash" is an empty text.
    QList<PairingRecord> records() const;

    // Rewrites the file with only these records, numbered from 0 in the order
    // given, or deletes it when none is left. A file that could not be read is
    // left as it is. Error text, empty on success.
    QString keepOnly(const QList<PairingRecord>& records);

    // Deletes the file; a file that is already gone is no error. Error text,
    // empty on success.
    QString remove();

private:
    static std::optional<int> storedCount(const IniFile& ini);

    IniFile m_ini;
    bool m_loadFailed = false;
};
