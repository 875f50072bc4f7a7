/*
 * Reports which FFmpeg libraries, and where it can tell which Qt Multimedia, the process loaded at
 * run time, next to the versions it was compiled against. Each is marked compatible when its
 * binary-interface part matches: the major version for FFmpeg, major.minor for Qt.
 * audioLibraryMismatch turns the incompatible ones into one user message.
 */
#include "music/audiolibraries.h"

#include <QtMultimedia/qtmultimediaversion.h>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtGlobal>

#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
#include <link.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
}

namespace {
QString dotted(unsigned v) {
    // Unpacks FFmpeg's packed version integer (major << 16 | minor << 8 | micro): 0x3B2564 gives
    // "59.37.100".
    return QStringLiteral("%1.%2.%3").arg(v >> 16).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

AudioLibrary library(const char* name, unsigned runtime, unsigned built) {
    return {QString::fromLatin1(name), dotted(runtime), dotted(built),
            (runtime >> 16) == (built >> 16)};
}
}  // namespace

QList<AudioLibrary> audioLibraries() {
    QList<AudioLibrary> libs{
        library("libavformat", avformat_version(), LIBAVFORMAT_VERSION_INT),
        library("libavcodec", avcodec_version(), LIBAVCODEC_VERSION_INT),
        library("libavutil", avutil_version(), LIBAVUTIL_VERSION_INT),
        library("libswresample", swresample_version(), LIBSWRESAMPLE_VERSION_INT),
    };
    // Qt Multimedia is checked where the platform names the library it loaded
    const QString multimedia = loadedLibraryFile(QStringLiteral("libQt6Multimedia.so"));
    // When no whole version can be read from the loaded file's name, Qt Multimedia is left out of
    // the list rather than reported as unknown.
    if (const QString runtime = libraryFileVersion(multimedia); !runtime.isEmpty())
        libs.push_back(qtMultimediaLibrary(runtime, QStringLiteral(QTMULTIMEDIA_VERSION_STR)));
    return libs;
}

AudioLibrary qtMultimediaLibrary(const QString& runtime, const QString& built) {
    // a Qt module's major and minor version must match the one built against
    return {QStringLiteral("Qt Multimedia"), runtime, built,
            runtime.section(QLatin1Char('.'), 0, 1) == built.section(QLatin1Char('.'), 0, 1)};
}

QString libraryFileVersion(const QString& path) {
    static const QRegularExpression version(QStringLiteral("\\.so\\.(\\d+\\.\\d+\\.\\d+)$"));
    const QRegularExpressionMatch m = version.match(QFileInfo(path).fileName());
    return m.hasMatch() ? m.captured(1) : QString();
}

QString loadedLibraryFile(const QString& prefix) {
    QString found;
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    struct Search {
        QString prefix;
        QString found;
    } search{prefix, {}};
    // The captureless lambda converts to the C callback pointer; its state reaches it through
    // `data`.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // An object with an empty name (the main program) is skipped; returning 1 stops the
            // walk at the first match.
            if (!info->dlpi_name || !*info->dlpi_name) return 0;
            const QFileInfo file(QString::fromLocal8Bit(info->dlpi_name));
            if (!file.fileName().startsWith(s->prefix)) return 0;
            // the name the library is loaded by is a link to the file with the whole version
            s->found = file.canonicalFilePath();
            return 1;
        },
        &search);
    found = search.found;
#else
    Q_UNUSED(prefix);
#endif
    return found;
}

QString audioLibraryMismatch() {
    return audioLibraryMismatch(audioLibraries());
}

QString audioLibraryMismatch(const QList<AudioLibrary>& libraries) {
    QStringList wrong;
    for (const AudioLibrary& l : libraries) {
        if (!l.compatible)
            wrong << QStringLiteral("%1 %2 (built against %3)").arg(l.name, l.runtime, l.built);
    }
    if (wrong.isEmpty()) return {};
    // Two bad libraries read, for example, "An incorrect version of libavcodec 60.3.100 (built
    // against 59.37.100), libavutil … was loaded."
    return QStringLiteral("An incorrect version of %1 was loaded.")
        .arg(wrong.join(QStringLiteral(", ")));
}
