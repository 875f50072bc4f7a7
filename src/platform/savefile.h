#pragma once
// Writing a file whole or not at all. Qt's QSaveFile does most of it; the
// owner-only mode and the durable rename are the platform's part.

#include <QByteArray>
#include <QString>

namespace platform {

enum class Access { Default, OwnerOnly };

// Replaces path with data in one step: a temporary file beside it, written
// unbuffered (so a full disk shows as a short write), synced and renamed over.
// On failure the old file is untouched and no temporary file stays. Error
// text naming path, empty on success.
QString saveWhole(const QString& path, const QByteArray& data, Access access = Access::Default);

}  // namespace platform
