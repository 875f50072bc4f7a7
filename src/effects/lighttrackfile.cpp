/*
 * Reads and writes light track files as whole units. read passes at most one byte past the limit
 * to parse, which strips a leading byte-order mark, splits the lines and rejects the file at the
 * first NUL or non-UTF-8 line. write refuses lines that could not read back unchanged and saves
 * toByteArray's bytes through platform::saveWhole.
 */
#include "effects/lighttrackfile.h"

#include <QFile>
#include <QStringDecoder>

#include "platform/savefile.h"

namespace LightTrackFile {

namespace {
const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");
}  // namespace

QString read(const QString& path, QStringList& lines) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
    // One byte past the limit, so a file that grew meanwhile is caught too.
    const QByteArray data = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
    return parse(data, path, lines);
}

QString parse(const QByteArray& data, const QString& name, QStringList& lines) {
    if (data.size() > kMaxFileBytes)
        return QStringLiteral("The file %1 is too large for a light track (more than %2 bytes).")
            .arg(name, QString::number(kMaxFileBytes));
    const QByteArray text =
        data.startsWith(kByteOrderMark) ? data.mid(kByteOrderMark.size()) : data;
    QStringList read;
    int lineNumber = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text.at(end) != '\n' && text.at(end) != '\r') ++end;
        const QByteArray line = text.mid(pos, end - pos);
        ++lineNumber;
        // A CR right before LF ends one line, not two, and a final line end adds no empty line:
        // "a\r\r\n" reads as "a" and "", and "a\n" as "a" alone.
        if (end + 1 < text.size() && text.at(end) == '\r' && text.at(end + 1) == '\n') ++end;
        pos = end + 1;

        const auto wrong = [&](const QString& what) {
            return QStringLiteral("The file %1 cannot be read: %2 on line %3.")
                .arg(name, what, QString::number(lineNumber));
        };
        if (line.contains('\0')) return wrong(QStringLiteral("a NUL byte"));
        // Decoding each line statelessly keeps an error from carrying over to the next line.
        // ConvertInitialBom keeps a U+FEFF at a line's start as a character, which toByteArray
        // relies on.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        QString decoded = decoder(line);
        if (decoder.hasError()) return wrong(QStringLiteral("text that is not UTF-8"));
        read << decoded;
    }
    // The list is assigned only once every line has decoded, so any failure leaves the caller's
    // list as it was.
    lines = read;
    return QString();
}

QByteArray toByteArray(const QStringList& lines) {
    QByteArray out;
    // A first line that starts with U+FEFF would lose it to the reader as a byte-order mark.
    if (!lines.isEmpty() && lines.first().startsWith(QChar(0xFEFF))) out = kByteOrderMark;
    for (const QString& line : lines) out += line.toUtf8() + "\r\n";
    return out;
}

QString write(const QString& path, const QStringList& lines) {
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        // The reader splits at CR and LF and refuses NUL, so such lines could not read back as
        // written.
        if (line.contains(QChar(0)) || line.contains(u'\n') || line.contains(u'\r'))
            return QStringLiteral("Line %1 holds a character a light track file cannot keep.")
                .arg(i + 1);
    }
    const QByteArray data = toByteArray(lines);
    // The size is measured after encoding, the same way parse measures it.
    if (data.size() > kMaxFileBytes)
        return QStringLiteral("The track is too large to save (more than %1 bytes).")
            .arg(kMaxFileBytes);
    return platform::saveWhole(path, data);
}

}  // namespace LightTrackFile
