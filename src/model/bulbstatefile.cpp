/*
 * Keeps a snapshot of lights' states in an INI-style store. Each light has its own section, named
 * by its number and holding eleven keys. These sit between a header section naming the bridge and
 * an end section whose count line shows the file is whole. writeLight fills a section from a
 * light's JSON and readLight copies one back into a LightState; load and loadData reset everything
 * on any error, and a path that failed to load is remembered so save will not overwrite it.
 */
#include "model/bulbstatefile.h"
#include "platform/savefile.h"

#include <QFile>
#include <QLocale>
#include <cmath>
#include <limits>

#include "model/jsonfields.h"

const QString BulbStateFile::kHeaderSection = QStringLiteral("Snapshot");
const QString BulbStateFile::kEndSection = QStringLiteral("End");
const QString BulbStateFile::kCountKey = QStringLiteral("Lights");

namespace {
const QString kSerialKey = QStringLiteral("Bridge");
const QString kNameKey = QStringLiteral("BridgeName");

// Texts from a bridge may hold what a line of the format cannot.
QString lineSafe(QString text) {
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar(0)) c = u' ';
    return cutText(text).trimmed();
}

// Compared case-insensitively, so "snapshot" or "END" sections are also kept out of the light
// sections.
bool isSpecial(const QString& section) {
    return section.compare(BulbStateFile::kHeaderSection, Qt::CaseInsensitive) == 0 ||
           section.compare(BulbStateFile::kEndSection, Qt::CaseInsensitive) == 0;
}

// The file's last two lines, blanks and empty lines at the end left out.
QList<QByteArray> lastLines(const QByteArray& data) {
    // Walks back from the end. Each pass takes the text after the previous line break and keeps it
    // if it is non-blank after trimming, then skips the run of CR and LF before it. For
    // "[End]\r\nLights=2\r\n\r\n" it returns "[End]" and "Lights=2".
    QList<QByteArray> lines;
    qsizetype end = data.size();
    while (lines.size() < 2 && end > 0) {
        qsizetype start = end;
        while (start > 0 && data.at(start - 1) != '\n' && data.at(start - 1) != '\r') --start;
        const QByteArray line = data.mid(start, end - start).trimmed();
        if (!line.isEmpty()) lines.prepend(line);
        end = start;
        while (end > 0 && (data.at(end - 1) == '\n' || data.at(end - 1) == '\r')) --end;
    }
    return lines;
}
}  // namespace

const QStringList& BulbStateFile::keys() {
    // The index order is shared by writeLight's values list and readLight's numbered calls;
    // reordering one without the others stores values under the wrong keys.
    static const QStringList k = {
        QStringLiteral("State_on"),       QStringLiteral("State_bri"),
        QStringLiteral("State_hue"),      QStringLiteral("State_sat"),
        QStringLiteral("State_xy_x"),     QStringLiteral("State_xy_y"),
        QStringLiteral("State_ct"),       QStringLiteral("State_alert"),
        QStringLiteral("State_effect"),   QStringLiteral("State_colormode"),
        QStringLiteral("State_reachable")};
    return k;
}

QString BulbStateFile::load(const QString& path) {
    QFile file(path);
    // A missing file is not an error: the store is reset to empty, an empty message is returned
    // and m_unreadable stays clear.
    if (!file.exists()) {
        *this = BulbStateFile();
        return QString();
    }
    QString error;
    // The size check comes before opening, so an oversized file is never read.
    if (file.size() > IniFile::MaxFileBytes)
        error = QStringLiteral("The file %1 is too large (%2 bytes).")
                    .arg(path, QString::number(file.size()));
    else if (!file.open(QIODevice::ReadOnly))
        error = QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
    else
        error = loadData(file.read(IniFile::MaxFileBytes + 1), path);
    if (!error.isEmpty()) {
        *this = BulbStateFile();
        m_unreadable = path;
    }
    return error;
}

QString BulbStateFile::loadData(const QByteArray& data, const QString& name) {
    *this = BulbStateFile();
    QString error = m_ini.loadData(data, name);
    if (error.isEmpty()) {
        // Only data with a Snapshot or End section is checked for wholeness; any other INI data is
        // taken as it is and flagged m_uncheckable.
        const bool ours = m_ini.hasSection(kHeaderSection) || m_ini.hasSection(kEndSection);
        m_uncheckable = !ours;
        if (ours) {
            // A file of ours ends with the number of its light sections; a cut
            // anywhere, also inside a value, loses that line.
            const QList<QByteArray> last = lastLines(data);
            // Example: three light sections expect the last two lines to be "[End]" and
            // "Lights=3", compared case-insensitively; a file cut to "Lights=" or without the End
            // section fails.
            const QByteArray expected =
                kCountKey.toLatin1() + '=' + QByteArray::number(sections().size());
            const bool whole =
                last.size() == 2 &&
                last[0].compare('[' + kEndSection.toLatin1() + ']', Qt::CaseInsensitive) == 0 &&
                last[1].compare(expected, Qt::CaseInsensitive) == 0;
            if (!whole)
                error = QStringLiteral(
                            "The file %1 cannot be read: it does not end with its check line "
                            "(\"%2=\" and the number of lights it holds), so it is not whole.")
                            .arg(name, kCountKey);
        }
    }
    // On any error the store is reset, so no partly loaded sections remain.
    if (!error.isEmpty()) {
        *this = BulbStateFile();
        return error;
    }
    setBridge(m_ini.value(kHeaderSection, kSerialKey), m_ini.value(kHeaderSection, kNameKey));
    return QString();
}

void BulbStateFile::setBridge(const QString& serial, const QString& name) {
    m_serial = lineSafe(serial);
    m_bridgeName = lineSafe(name);
}

QStringList BulbStateFile::sections() const {
    QStringList out;
    for (const QString& section : m_ini.sections())
        if (!isSpecial(section)) out << section;
    return out;
}

QList<int> BulbStateFile::lights() const {
    QList<int> out;
    // memberNumber gives a negative value for section names that are not light numbers, and those
    // sections are skipped.
    for (const QString& section : sections())
        if (const int n = memberNumber(section.toStdString()); n >= 0) out << n;
    return out;
}

QString BulbStateFile::formatReal(double v) {
    // Always a decimal point: some locales' separators are neither "." nor ",".
    return QString::number(v, 'g', 15);
}

// At most one separator, and a comma counts as the decimal point: "0,5" gives 0.5, while "1,234.5"
// fails. A non-finite result is rejected.
bool BulbStateFile::parseReal(const QString& text, double& out) {
    QString t = text.trimmed();
    if (t.count(u',') + t.count(u'.') > 1) return false;
    t.replace(u',', u'.');
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// An optional sign comes first, then an optional 0x or $ prefix for hex: "-0x10" gives -16, "$FF"
// gives 255. A second sign or a space after the first ("--5", "+ 5") fails, as does any value
// outside int's range, such as "4294967296".
bool BulbStateFile::parseInteger(const QString& text, int& out) {
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    } else if (t.startsWith(u'$')) {
        base = 16;
        t.remove(0, 1);
    }
    if (t.isEmpty() || t.startsWith(u'-') || t.startsWith(u'+') || t.startsWith(u' ')) return false;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, base);
    if (!ok) return false;
    const qint64 signedValue = negative ? -v : v;
    if (signedValue < std::numeric_limits<int>::min() ||
        signedValue > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(signedValue);
    return true;
}

void BulbStateFile::writeLight(int number, const OrderedJson* light) {
    static const OrderedJson none = OrderedJson::object();
    // A null light still gets a full section, with every key read from an empty object.
    const OrderedJson& source = light ? *light : none;
    // Each key on its own: a value of the wrong kind is written as nothing reported.
    auto field = [&source](auto read) {
        JsonFields one(source);
        return read(one);
    };
    const QString section = QString::number(number);
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    // The order must match keys(): values[i] is stored under keys()[i].
    const QStringList values = {
        flag(field([](JsonFields& j) { return j.boolean("state.on"); })),
        QString::number(field([](JsonFields& j) { return j.integer("state.bri"); })),
        QString::number(field([](JsonFields& j) { return j.integer("state.hue"); })),
        QString::number(field([](JsonFields& j) { return j.integer("state.sat"); })),
        formatReal(field([](JsonFields& j) { return j.realAt("state.xy", 0); })),
        formatReal(field([](JsonFields& j) { return j.realAt("state.xy", 1); })),
        QString::number(field([](JsonFields& j) { return j.integer("state.ct"); })),
        lineSafe(field([](JsonFields& j) { return j.text("state.alert"); })),
        lineSafe(field([](JsonFields& j) { return j.text("state.effect"); })),
        lineSafe(field([](JsonFields& j) { return j.text("state.colormode"); })),
        flag(field([](JsonFields& j) { return j.boolean("state.reachable"); })),
    };
    for (int i = 0; i < keys().size(); ++i) m_ini.setValue(section, keys()[i], values[i]);
}

bool BulbStateFile::hasLight(int number) const {
    return m_ini.hasSection(QString::number(number));
}

QString BulbStateFile::value(int number, const QString& key) const {
    return m_ini.value(QString::number(number), key);
}

void BulbStateFile::readLight(int number, LightState& state) const {
    const QString section = QString::number(number);
    auto text = [&](int key, QString& field) {
        // The sentinel tells an absent key from an empty value: an absent key leaves the field
        // alone, while an empty value clears it.
        const QString missing = QStringLiteral("\x01");
        const QString v = m_ini.value(section, keys()[key], missing);
        if (v != missing) field = cutText(v);
    };
    // Integer and boolean keys that fail to parse leave the field unchanged; for a boolean, any
    // nonzero number, such as 2, reads as true.
    auto integer = [&](int key, int& field) {
        int v = 0;
        if (parseInteger(m_ini.value(section, keys()[key]), v)) field = v;
    };
    auto boolean = [&](int key, bool& field) {
        int v = 0;
        if (parseInteger(m_ini.value(section, keys()[key]), v)) field = v != 0;
    };
    auto real = [&](int key, double& field) {
        double v = 0;
        if (parseReal(m_ini.value(section, keys()[key]), v)) field = v;
    };
    boolean(0, state.FState_on);
    integer(1, state.FState_bri);
    integer(2, state.FState_hue);
    integer(3, state.FState_sat);
    real(4, state.FState_xy_x);
    real(5, state.FState_xy_y);
    integer(6, state.FState_ct);
    text(7, state.FState_alert);
    text(8, state.FState_effect);
    text(9, state.FState_colormode);
    boolean(10, state.FState_reachable);
}

QByteArray BulbStateFile::toByteArray() const {
    auto line = [](const QString& key, const QString& value) {
        return key.toUtf8() + '=' + value.toUtf8() + "\r\n";
    };
    // The header and end sections are built from m_serial, m_bridgeName and the current section
    // count rather than copied from m_ini, so the count line matches what loadData checks on
    // reload. Lines end in CR LF.
    QByteArray text = '[' + kHeaderSection.toUtf8() + "]\r\n";
    text += line(kSerialKey, m_serial) + line(kNameKey, m_bridgeName);
    const QStringList lightSections = sections();
    for (const QString& section : lightSections) {
        text += '[' + section.toUtf8() + "]\r\n";
        for (const QString& key : m_ini.keys(section)) text += line(key, m_ini.value(section, key));
    }
    text += '[' + kEndSection.toUtf8() + "]\r\n";
    text += line(kCountKey, QString::number(lightSections.size()));
    return text;
}

QString BulbStateFile::save(const QString& path) const {
    // Only the exact path string that failed to load is refused; any other path is written by
    // platform::saveWhole.
    if (!m_unreadable.isEmpty() && path == m_unreadable)
        return QStringLiteral("%1 could not be read, so it is not written over.").arg(path);
    return platform::saveWhole(path, toByteArray());
}
