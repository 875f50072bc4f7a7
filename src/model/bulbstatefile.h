#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include "discovery/inifile.h"
#include "model/lightstate.h"

// A ".bulbstate" snapshot: one INI section per light, named by its number,
// holding eleven keys in a fixed order. Reals are written with the user's
// decimal separator and read with either separator, so a file moves between
// locales. The whole file is written to a temporary file and renamed over the
// old one.
class BulbStateFile {
public:
    // The keys of a section, in the order they are written.
    static const QStringList& keys();

    // Reads `path`; a missing file gives an empty snapshot. Returns an error
    // text, empty on success; a file that cannot be read whole is not to be
    // written over (save() refuses it).
    QString load(const QString& path);
    // Reads a snapshot from memory.
    QString loadData(const QByteArray& data);

    // Sets light `number`'s section from the light's object as the bridge
    // reports it (`light` may be nullptr: a light the bridge did not report).
    // Existing keys are replaced, other sections stay.
    void writeLight(int number, const OrderedJson* light, const QLocale& locale = QLocale());
    // Reads light `number`'s section into `state`; a key that is absent or does
    // not convert keeps the state's current value.
    void readLight(int number, LightState& state) const;
    bool hasLight(int number) const;

    // Writes the whole snapshot to `path` atomically; an error text on failure.
    QString save(const QString& path) const;
    // The file's text: "[n]" lines each followed by its "key=value" lines, CR LF ended.
    QByteArray toByteArray() const;
    QStringList sections() const { return m_ini.sections(); }
    QString value(int number, const QString& key) const;

    // Value conversions of the format.
    static QString formatReal(double v, const QLocale& locale);
    static bool parseReal(const QString& text, double& out);
    // Decimal, or hexadecimal after "0x" or "$".
    static bool parseInteger(const QString& text, int& out);

private:
    IniFile m_ini;
    QString m_unreadable;  // the file that could not be read
};
