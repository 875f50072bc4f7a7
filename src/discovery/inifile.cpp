#include "discovery/inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <SimpleIni.h>

#include "platform/savefile.h"

struct IniFile::Private {
    Private() {
        ini.SetUnicode(false);
        ini.SetMultiKey(false);
        ini.SetMultiLine(false);
        ini.SetSpaces(false);
    }
    CSimpleIniA ini;
};

namespace {

bool hasControlBreak(const QByteArray& text) {
    return text.contains('\n') || text.contains('\r') || text.contains('\0');
}

const QByteArray ByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArray trimmedBlanks(const QByteArray& line) {
    qsizetype from = 0, to = line.size();
    while (from < to && isBlank(line.at(from))) ++from;
    while (to > from && isBlank(line.at(to - 1))) --to;
    return line.mid(from, to - from);
}

QStringDecoder exactUtf8() {
    // A leading byte-order mark is text here, not to be dropped unseen.
    return QStringDecoder(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
}

bool isUtf8(const QByteArray& text) {
    QStringDecoder decoder = exactUtf8();
    const QString decoded = decoder(text);
    return !decoder.hasError();
}

// A name or value as stored: QString::fromUtf8 would drop a leading U+FEFF, and
// the name would no longer find its entry.
QString text(const char* utf8) {
    QStringDecoder decoder = exactUtf8();
    return decoder(QByteArrayView(utf8));
}

// Checks that the whole text reads as sections of key=value lines, so that
// nothing in it is silently skipped, merged or cut short by the reader.
// Returns what is wrong and where, or an empty text. *lines gets the text
// without comment lines (comments are not kept: the writer could not give
// them back as they were).
QString checkWhole(const QByteArray& text, QByteArray* lines = nullptr) {
    if (text.startsWith(ByteOrderMark))
        return QStringLiteral("it starts with more than one byte-order mark");
    bool inSection = false;
    int lineNumber = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text.at(end) != '\n' && text.at(end) != '\r') ++end;
        const QByteArray line = text.mid(pos, end - pos);
        ++lineNumber;
        if (end < text.size() && text.at(end) == '\r' && end + 1 < text.size() &&
            text.at(end + 1) == '\n')
            ++end;
        pos = end + 1;

        const auto where = [lineNumber](const QString& what) {
            return QStringLiteral("%1 on line %2").arg(what, QString::number(lineNumber));
        };
        if (line.contains('\0')) return where(QStringLiteral("a NUL byte"));
        if (!isUtf8(line)) return where(QStringLiteral("text that is not UTF-8"));
        const QByteArray t = trimmedBlanks(line);
        if (t.isEmpty() || t.startsWith(';') || t.startsWith('#')) continue;
        if (lines) lines->append(t).append('\n');
        if (t.startsWith('[')) {
            if (!t.endsWith(']') || t.indexOf(']') != t.size() - 1)
                return where(QStringLiteral("a section header without a closing \"]\""));
            if (trimmedBlanks(t.mid(1, t.size() - 2)).isEmpty())
                return where(QStringLiteral("a section header without a name"));
            inSection = true;
            continue;
        }
        const qsizetype equals = t.indexOf('=');
        if (equals < 0) return where(QStringLiteral("a line that is not key=value"));
        if (equals == 0) return where(QStringLiteral("a value without a key"));
        if (!inSection) return where(QStringLiteral("a value before the first section header"));
    }
    return QString();
}

}  // namespace

IniFile::IniFile() : d(std::make_unique<Private>()) {}

IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

QString IniFile::load(const QString& path) {
    d = std::make_unique<Private>();
    m_path = path;
    m_loadFailed = false;

    QFile file(path);
    if (!file.exists()) return QString();
    if (file.size() > MaxFileBytes) {
        m_loadFailed = true;
        return QStringLiteral("The file %1 is too large (%2 bytes).")
            .arg(path, QString::number(file.size()));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadFailed = true;
        return QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
    }
    // Read one byte past the limit so a file that grew meanwhile is caught.
    const QByteArray data = file.read(MaxFileBytes + 1);
    if (data.size() > MaxFileBytes) {
        m_loadFailed = true;
        return QStringLiteral("The file %1 is too large.").arg(path);
    }
    return loadData(data, path);
}

QString IniFile::loadData(const QByteArray& data, const QString& name) {
    d = std::make_unique<Private>();
    m_loadFailed = false;
    if (data.size() > MaxFileBytes) {
        m_loadFailed = true;
        return QStringLiteral("The file %1 is too large.").arg(name);
    }
    // One leading byte-order mark is allowed and dropped; anything the reader
    // would skip or misread makes the whole file unreadable (and never saved over).
    const QByteArray text = data.startsWith(ByteOrderMark) ? data.mid(ByteOrderMark.size()) : data;
    QByteArray lines;
    if (const QString wrong = checkWhole(text, &lines); !wrong.isEmpty()) {
        m_loadFailed = true;
        return QStringLiteral("The file %1 cannot be read: %2.").arg(name, wrong);
    }
    if (d->ini.LoadData(lines.constData(), static_cast<size_t>(lines.size())) < 0) {
        d = std::make_unique<Private>();
        m_loadFailed = true;
        return QStringLiteral("Could not parse %1.").arg(name);
    }
    return QString();
}

QStringList IniFile::sections() const {
    CSimpleIniA::TNamesDepend names;
    d->ini.GetAllSections(names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList result;
    for (const auto& entry : names) {
        // Lines before the first section header land in a nameless section.
        if (*entry.pItem) result.append(text(entry.pItem));
    }
    return result;
}

bool IniFile::hasSection(const QString& section) const {
    return d->ini.GetSection(section.toUtf8().constData()) != nullptr;
}

QStringList IniFile::keys(const QString& section) const {
    CSimpleIniA::TNamesDepend names;
    d->ini.GetAllKeys(section.toUtf8().constData(), names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList result;
    for (const auto& entry : names) result.append(text(entry.pItem));
    return result;
}

QString IniFile::value(const QString& section, const QString& key,
                       const QString& defaultValue) const {
    const char* found =
        d->ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    return found ? text(found) : defaultValue;
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    const QByteArray s = section.toUtf8();
    const QByteArray k = key.toUtf8();
    const QByteArray v = value.toUtf8();
    if (hasControlBreak(s) || hasControlBreak(k) || hasControlBreak(v)) return false;
    // Texts that would not read back as given: the reader trims blanks and
    // reads UTF-8.
    if (text(s.constData()) != section || text(k.constData()) != key ||
        text(v.constData()) != value)
        return false;
    if (s.isEmpty() || s.contains(']') || s.trimmed() != s) return false;
    if (k.isEmpty() || k.contains('=') || k.trimmed() != k) return false;
    if (v.trimmed() != v) return false;
    if (k.startsWith('[') || k.startsWith(';') || k.startsWith('#')) return false;
    return d->ini.SetValue(s.constData(), k.constData(), v.constData()) >= 0;
}

bool IniFile::removeKey(const QString& section, const QString& key) {
    return d->ini.Delete(section.toUtf8().constData(), key.toUtf8().constData(), true);
}

QByteArray IniFile::toByteArray() const {
    std::string text;
    if (d->ini.Save(text) < 0) return QByteArray();
    return QByteArray::fromStdString(text);
}

QString IniFile::save() const {
    return saveAs(m_path);
}

QString IniFile::saveAs(const QString& path) const {
    if (path.isEmpty()) return QStringLiteral("No file name to save to.");
    if (m_loadFailed && path == m_path)
        return QStringLiteral("Not saving %1: it could not be read, and saving would replace it.")
            .arg(path);

    std::string text;
    if (d->ini.Save(text) < 0) return QStringLiteral("Could not format %1.").arg(path);
    const QByteArray data = QByteArray::fromStdString(text);
    // Never write what load() would refuse.
    if (data.size() > MaxFileBytes)
        return QStringLiteral("Not saving %1: it would be too large (%2 bytes).")
            .arg(path, QString::number(data.size()));
    if (const QString wrong = checkWhole(data); !wrong.isEmpty())
        return QStringLiteral("Not saving %1: it would hold %2.").arg(path, wrong);

    return platform::saveWhole(path, data, platform::Access::OwnerOnly);
}
