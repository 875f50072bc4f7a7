#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A ".huelighttrack" file: the track's lines as UTF-8 text, each ended by
// CR LF, no header. Lines ended by LF alone (or CR alone) read as well. A file
// is taken whole or not at all: the reader names what it cannot read and where.
namespace LightTrackFile {

constexpr qint64 kMaxFileBytes = 1024 * 1024;

// Reads `path` into `lines`; an error text (and `lines` untouched) when it
// cannot be read whole.
QString read(const QString& path, QStringList& lines);
// The same for the file's bytes; `name` goes into the error text.
QString parse(const QByteArray& data, const QString& name, QStringList& lines);

QByteArray toByteArray(const QStringList& lines);
// Replaces `path` in one step; an error text on failure, the old file kept.
QString write(const QString& path, const QStringList& lines);

}  // namespace LightTrackFile
