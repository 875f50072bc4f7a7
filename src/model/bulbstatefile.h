#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "discovery/inifile.h"
#include "model/lightstate.h"

// A ".bulbstate" snapshot: one INI section per light, named by its number,
// holding eleven keys in a fixed order. Files written by this program begin
// with a "[Snapshot]" section naming the bridge and end with the section
// "[End]" whose only line, the file's last, is "Lights=" and the number of light
// sections: a file cut short anywhere lacks it and is refused. Files from
// before carry neither and are read as they stand. Reals are written with a
// decimal point whatever the locale, and read with "." or ",". The whole file is
// written to a temporary file and renamed over the old one.
class BulbStateFile {
public:
    // The keys of a light's section, in the order they are written.
    static const QStringList& keys();
    static const QString kHeaderSection;  // "Snapshot"
    static const QString kEndSection;     // "End"
    static const QString kCountKey;       // "Lights"

    // Reads `path`; a missing file gives an empty snapshot. Returns an error
    // text, empty on success; a file that cannot be read whole is not to be
    // written over (save() refuses it).
    QString load(const QString& path);
    // Reads a snapshot from memory; `name` goes into the error text.
    QString loadData(const QByteArray& data, const QString& name = QStringLiteral("snapshot"));
    // The file read carries no check line: written before files had one, so a
    // cut cannot be told from a whole file.
    bool uncheckable() const { return m_uncheckable; }

    // The bridge the snapshot was taken of: its serial number and name (empty
    // for files from before).
    QString bridgeSerial() const { return m_serial; }
    QString bridgeName() const { return m_bridgeName; }
    void setBridge(const QString& serial, const QString& name);

    // Sets light `number`'s section from the light's object as the bridge
    // reports it (`light` may be nullptr: a light the bridge did not report).
    // Existing keys are replaced, other sections stay.
    void writeLight(int number, const OrderedJson* light);
    // Reads light `number`'s section into `state`; a key that is absent or does
    // not convert keeps the state's current value.
    void readLight(int number, LightState& state) const;
    bool hasLight(int number) const;
    // The numbers of the light sections, in file order.
    QList<int> lights() const;

    // Writes the whole snapshot to `path` atomically; an error text on failure.
    QString save(const QString& path) const;
    // The file's text, CR LF ended: the header, the light sections, the check line.
    QByteArray toByteArray() const;
    // The light sections (neither the header nor the end).
    QStringList sections() const;
    QString value(int number, const QString& key) const;

    // Value conversions of the format.
    static QString formatReal(double v);
    static bool parseReal(const QString& text, double& out);
    // Decimal, or hexadecimal after "0x" or "$".
    static bool parseInteger(const QString& text, int& out);

private:
    IniFile m_ini;
    QString m_unreadable;  // the file that could not be read
    QString m_serial;
    QString m_bridgeName;
    bool m_uncheckable = false;
};
