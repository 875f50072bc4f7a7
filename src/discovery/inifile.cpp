#include "discovery/inifile.h"

#include <QFile>
#include <QFileInfo>

#include <SimpleIni.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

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

QString systemError(const QString& what, const QString& path, int error) {
    return QStringLiteral("%1 %2: %3")
        .arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

bool hasControlBreak(const QByteArray& text) {
    return text.contains('\n') || text.contains('\r') || text.contains('\0');
}

bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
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
        return QStringLiteral("The file %1 is too large (%2 bytes).").arg(path).arg(file.size());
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
    if (!loadData(data).isEmpty()) {
        m_loadFailed = true;
        return QStringLiteral("Could not parse %1.").arg(path);
    }
    return QString();
}

QString IniFile::loadData(const QByteArray& data) {
    d = std::make_unique<Private>();
    if (data.size() > MaxFileBytes) return QStringLiteral("The text is too large.");
    if (d->ini.LoadData(data.constData(), static_cast<size_t>(data.size())) < 0) {
        d = std::make_unique<Private>();
        return QStringLiteral("The text is not readable.");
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
        if (*entry.pItem) result.append(QString::fromUtf8(entry.pItem));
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
    for (const auto& entry : names) result.append(QString::fromUtf8(entry.pItem));
    return result;
}

QString IniFile::value(const QString& section, const QString& key,
                       const QString& defaultValue) const {
    const char* found =
        d->ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    return found ? QString::fromUtf8(found) : defaultValue;
}

bool IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    const QByteArray s = section.toUtf8();
    const QByteArray k = key.toUtf8();
    const QByteArray v = value.toUtf8();
    if (hasControlBreak(s) || hasControlBreak(k) || hasControlBreak(v)) return false;
    if (s.contains(']') || s.trimmed() != s) return false;
    if (k.isEmpty() || k.contains('=') || k.trimmed() != k) return false;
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

    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                           info.fileName() + QStringLiteral(".XXXXXX"));

    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return systemError(QStringLiteral("Could not create a temporary file for"), path, errno);
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || !writeAll(fd, data) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(pattern.constData());
        return systemError(QStringLiteral("Could not write"), path, error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(pattern.constData());
        return systemError(QStringLiteral("Could not write"), path, error);
    }
    if (::rename(pattern.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(pattern.constData());
        return systemError(QStringLiteral("Could not replace"), path, error);
    }
    // Make the rename itself durable; failing here leaves a complete file.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return QString();
}
