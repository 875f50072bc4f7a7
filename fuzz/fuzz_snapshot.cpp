// The ".bulbstate" snapshot reader: any bytes as a snapshot file, every
// section read into a light's state, then written and read back.
#include <cstddef>
#include <cstdint>

#include "model/bulbstatefile.h"
#include "model/jsonfields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BulbStateFile file;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!file.loadData(bytes).isEmpty()) {
        if (!file.sections().isEmpty()) __builtin_trap();  // a failure keeps nothing
        return 0;
    }
    const QStringList sections = file.sections();
    for (const QString& s : sections) {
        const int n = memberNumber(s.toStdString());
        if (n < 0) continue;
        LightState state;
        state.FState_alert = QStringLiteral("kept");
        file.readLight(n, state);
        if (state.FState_alert.size() > JsonFields::kMaxText ||
            state.FState_effect.size() > JsonFields::kMaxText ||
            state.FState_colormode.size() > JsonFields::kMaxText)
            __builtin_trap();
        (void)restoreBody(state);
        (void)copyBody(state);
    }
    // What was read writes out as a text that reads back.
    BulbStateFile again;
    if (!again.loadData(file.toByteArray()).isEmpty()) __builtin_trap();
    return 0;
}
