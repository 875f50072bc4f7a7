#pragma once

#include "lampstate.h"

#include <QByteArray>

// Reads a bridge's full datastore (the reply to GET /api/<key>). On success
// it sets the bridge name and the lamps, in light-number order, and returns
// an empty text; otherwise it returns what was wrong and leaves `view` alone.
// Whatever the reply holds, at most kMaxLamps lamps are kept and names are cut
// to kMaxName characters.
QString readDatastore(const QByteArray& body, BridgeView& view);

inline constexpr int kMaxLamps = 256;
inline constexpr int kMaxName = 64;
