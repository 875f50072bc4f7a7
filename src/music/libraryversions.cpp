/*
 * Builds the text for a version report, one line per library. Qt, FFmpeg and libcurl report their
 * own runtime versions. For aubio and qm-dsp, it finds the shared object that holds one of their
 * functions through dladdr and names that file, along with the release recorded at build time.
 */
#include "music/libraryversions.h"

#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

#include <aubio/aubio.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <maths/MathUtilities.h>

#include "buildinfo.h"
#include "music/audiolibraries.h"

extern "C" {
#include <libavutil/avutil.h>
}

QString loadedLibraryFile(const void* function) {
    Dl_info info{};
    // A zero result means the address lies in no loaded object; an empty name is treated the same
    // way, and callers show an empty result as "linked statically".
    if (dladdr(function, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
    const QFileInfo file(QString::fromLocal8Bit(info.dli_fname));
    // the real file behind the soname link carries the full library version
    const QString real = file.canonicalFilePath();
    return QFileInfo(real.isEmpty() ? file.filePath() : real).fileName();
}

namespace {
QString builtAgainst(const char* release) {
    // An empty release string adds no suffix at all.
    return *release ? QStringLiteral(" (built against %1)").arg(QLatin1String(release))
                    : QString();
}
}  // namespace

QString libraryVersionsText() {
    QStringList lines;
    lines << QStringLiteral("Qt %1").arg(QLatin1String(qVersion()));

    QStringList ffmpeg;
    for (const AudioLibrary& l : audioLibraries()) {
        // Only entries whose name begins with "lib" are listed inside the parentheses.
        if (l.name.startsWith(QLatin1String("lib"))) ffmpeg << l.name + QLatin1Char(' ') + l.runtime;
    }
    lines << QStringLiteral("FFmpeg %1 (%2)")
                 .arg(QLatin1String(av_version_info()), ffmpeg.join(QStringLiteral(", ")));

    // ssl_version is null when libcurl has no TLS backend, and then the line has no parenthesis.
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    lines << QStringLiteral("libcurl %1%2")
                 .arg(QLatin1String(curl->version),
                      curl->ssl_version
                          ? QStringLiteral(" (%1)").arg(QLatin1String(curl->ssl_version))
                          : QString());

    const QString aubio = loadedLibraryFile(reinterpret_cast<const void*>(&new_aubio_tempo));
    lines << QStringLiteral("aubio %1%2")
                 .arg(aubio.isEmpty() ? QStringLiteral("linked statically") : aubio,
                      builtAgainst(LUMORA_AUBIO_BUILT));
    // The cast picks the mean overload taking (const double*, unsigned int), so the address names
    // one function.
    const QString qmdsp = loadedLibraryFile(reinterpret_cast<const void*>(
        static_cast<double (*)(const double*, unsigned int)>(&MathUtilities::mean)));
    lines << QStringLiteral("qm-dsp %1%2")
                 .arg(qmdsp.isEmpty() ? QStringLiteral("linked statically") : qmdsp,
                      builtAgainst(LUMORA_QMDSP_BUILT));
    // Ends with a newline so the text can be printed as it is.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
