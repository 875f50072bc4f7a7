/*
 * Reads and rewrites the pairing file through an IniFile. load() keeps a copy of the document and
 * notes whether reading failed, and records() and count() read from that copy. addRecord() and
 * keepOnly() write the file atomically and then refresh the copy. A failed load blocks keepOnly(),
 * so an unreadable file is never replaced.
 */
#include "discovery/pairingfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
const QString SettingsSection = QStringLiteral("settings");
const QString CountKey = QStringLiteral("count");
const QString IpKey = QStringLiteral("ip");
const QString HashKey = QStringLiteral("hash");
const QString ClientKeyKey = QStringLiteral("clientkey");
}  // namespace

QString PairingFile::load(const QString& folder) {
    const QString error = m_ini.load(QDir(folder).filePath(fileName()));
    m_loadFailed = !error.isEmpty();
    return error;
}

bool PairingFile::exists() const {
    return !filePath().isEmpty() && QFile::exists(filePath());
}

std::optional<int> PairingFile::storedCount(const IniFile& ini) {
    bool ok = false;
    // The value is trimmed, so " 3 " reads as 3. An empty or non-numeric value gives no count.
    const int value = ini.value(SettingsSection, CountKey).trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

int PairingFile::count() const {
    return storedCount(m_ini).value_or(-1);
}

int PairingFile::addRecord(const PairingRecord& record, QString* error) {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return -1;
    };
    if (filePath().isEmpty()) return fail(QStringLiteral("The pairing file has not been loaded."));
    // The file is re-read from disk into a fresh document, so records another program appended
    // since load() are kept. m_ini is replaced only after the save succeeds.
    IniFile updated;
    const QString loadError = updated.load(filePath());
    if (!loadError.isEmpty()) return fail(loadError);
    // A count that is there but unreadable must not restart at record 0 and
    // overwrite the pairings already recorded.
    const QString countText = updated.value(SettingsSection, CountKey);
    const int current = storedCount(updated).value_or(-1);
    // An absent count gives current -1 and writes record 0, and "998" writes record 999. Values
    // such as "999", "-5" or "abc" are refused, since record 1000 would lie beyond what records()
    // reads.
    if ((!countText.isEmpty() && !storedCount(updated)) || current < -1 ||
        current >= MaxRecords - 1)
        return fail(QStringLiteral("The pairing file holds an unusable record count \"%1\".")
                        .arg(countText.left(20)));
    const int n = current + 1;
    const QString section = QString::number(n);
    // A client key is written only when one was issued. Any value setValue refuses, such as an
    // address with a line break, stops the record before anything is saved.
    if (!updated.setValue(SettingsSection, CountKey, section) ||
        !updated.setValue(section, IpKey, record.ip) ||
        !updated.setValue(section, HashKey, record.hash) ||
        (!record.clientKey.isEmpty() &&
         !updated.setValue(section, ClientKeyKey, record.clientKey)))
        return fail(
            QStringLiteral("The address or user name cannot be stored in the pairing file."));
    const QString saveError = updated.save();
    if (!saveError.isEmpty()) return fail(saveError);
    m_ini = std::move(updated);
    if (error) error->clear();
    return n;
}

QList<PairingRecord> PairingFile::records() const {
    // The count is capped at MaxRecords - 1. A stored "-1" makes the loop run no times and gives
    // an empty list.
    const int last = std::min(storedCount(m_ini).value_or(0), MaxRecords - 1);
    QList<PairingRecord> result;
    for (int i = 0; i <= last; ++i) {
        const QString section = QString::number(i);
        result.append(PairingRecord(m_ini.value(section, IpKey), m_ini.value(section, HashKey),
                                    m_ini.value(section, ClientKeyKey)));
    }
    return result;
}

QString PairingFile::keepOnly(const QList<PairingRecord>& records) {
    if (filePath().isEmpty()) return QStringLiteral("The pairing file has not been loaded.");
    if (m_loadFailed)
        return QStringLiteral("Not changing %1: it could not be read.").arg(filePath());
    if (records.isEmpty()) return remove();
    IniFile kept;
    // Three records give count "2" and sections "0" to "2". The document is built fresh, so other
    // sections and keys of the old file are not carried over.
    bool ok = kept.setValue(SettingsSection, CountKey, QString::number(records.size() - 1));
    for (int i = 0; i < records.size() && ok; ++i) {
        const QString section = QString::number(i);
        const PairingRecord& r = records.at(i);
        ok = kept.setValue(section, IpKey, r.ip) && kept.setValue(section, HashKey, r.hash) &&
             (r.clientKey.isEmpty() || kept.setValue(section, ClientKeyKey, r.clientKey));
    }
    if (!ok)
        return QStringLiteral("A pairing record cannot be written back to %1.").arg(filePath());
    if (const QString error = kept.saveAs(filePath()); !error.isEmpty()) return error;
    // Reloading from the file's folder makes m_ini and m_loadFailed match what was just written.
    return load(QFileInfo(filePath()).absolutePath());
}

QString PairingFile::remove() {
    // A missing file, or a PairingFile that was never loaded, counts as success.
    if (filePath().isEmpty() || !QFile::exists(filePath())) return QString();
    QFile file(filePath());
    if (!file.remove())
        return QStringLiteral("Could not delete %1: %2").arg(filePath(), file.errorString());
    return QString();
}
