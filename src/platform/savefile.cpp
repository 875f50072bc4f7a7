#include "platform/savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

// Flushes a folder's entries so a file just renamed into it survives a power
// cut. Best effort: the file itself is complete either way.
void syncFolder(const QString& folder) {
#if defined(Q_OS_UNIX)
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);  // NTFS journals the rename itself
#endif
}

}  // namespace

QString saveWhole(const QString& path, const QByteArray& data, Access access) {
    QSaveFile file(path);
    // Buffered, a short write can vanish in the final flush and a cut file be committed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("Could not create a temporary file for %1: %2").arg(path, file.errorString());
    // The registry holds bridge user names: owner only, whatever the old file's mode was.
    if (access == Access::OwnerOnly &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString error = file.errorString();
        file.cancelWriting();
        return QStringLiteral("Could not write %1: %2").arg(path, error);
    }
    if (file.write(data) != data.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return QStringLiteral("Could not write %1: %2").arg(path, error);
    }
    if (!file.commit()) return QStringLiteral("Could not replace %1: %2").arg(path, file.errorString());
    syncFolder(QFileInfo(path).absolutePath());
    return QString();
}

}  // namespace platform
