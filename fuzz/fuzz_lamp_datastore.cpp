// The lamp panel's reading of a bridge's datastore, and the colours it draws
// from whatever the datastore holds. Input: the reply body.
#include <cstddef>
#include <cstdint>

#include "datastorereader.h"
#include "lampcolour.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BridgeView view;
    const QString problem = readDatastore(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), view);
    if (!problem.isEmpty() && !view.lamps.isEmpty()) __builtin_trap();  // a failure changes nothing
    if (view.lamps.size() > kMaxLamps || view.name.size() > kMaxName) __builtin_trap();
    for (const LampState& lamp : view.lamps) {
        if (lamp.name.size() > kMaxName) __builtin_trap();
        const QColor c = lampColour(lamp);
        if (!c.isValid()) __builtin_trap();
    }
    return 0;
}
