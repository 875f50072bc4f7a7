#include "music/audiolibraries.h"

#include <QtGlobal>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
}

namespace {
QString dotted(unsigned v) {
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
    // Qt Multimedia comes with Qt itself: its major and minor must match
    const QString qtRuntime = QString::fromLatin1(qVersion());
    const QString qtBuilt = QStringLiteral(QT_VERSION_STR);
    libs.push_back(
        {QStringLiteral("Qt Multimedia"), qtRuntime, qtBuilt,
         qtRuntime.section(QLatin1Char('.'), 0, 1) == qtBuilt.section(QLatin1Char('.'), 0, 1)});
    return libs;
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
    return QStringLiteral("An incorrect version of %1 was loaded.")
        .arg(wrong.join(QStringLiteral(", ")));
}
