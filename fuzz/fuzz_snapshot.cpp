// The ".bulbstate" snapshot reader: any bytes as a snapshot file, every
// section read into a light's state, then written and read back; what this
// program writes, cut short anywhere, is refused.
#include <cstddef>
#include <cstdint>

#include "model/bulbstatefile.h"
#include "model/jsonfields.h"

namespace {
bool cutInsideACharacter(const QString& text) {
    return !text.isEmpty() && text.back().isHighSurrogate();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BulbStateFile file;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!file.loadData(bytes).isEmpty()) {
        if (!file.sections().isEmpty() || !file.lights().isEmpty()) __builtin_trap();
        return 0;  // a failure keeps nothing
    }
    for (const int n : file.lights()) {
        if (!file.hasLight(n)) __builtin_trap();
        LightState state;
        state.FState_alert = QStringLiteral("kept");
        file.readLight(n, state);
        for (const QString* t :
             {&state.FState_alert, &state.FState_effect, &state.FState_colormode})
            if (t->size() > JsonFields::kMaxText || cutInsideACharacter(*t)) __builtin_trap();
        (void)restoreBody(state);
        (void)restoreBody(state, StateMembers{false, true, false, true, false});
        (void)copyBody(state);
    }
    // What was read writes out as a checked text that reads back the same.
    const QByteArray out = file.toByteArray();
    BulbStateFile again;
    if (!again.loadData(out).isEmpty() || again.uncheckable()) __builtin_trap();
    if (again.lights() != file.lights() || again.bridgeSerial() != file.bridgeSerial() ||
        again.toByteArray() != out)
        __builtin_trap();
    // ... and that text cut short is refused.
    BulbStateFile cut;
    if (cut.loadData(out.left(out.size() / 2)).isEmpty()) __builtin_trap();
    return 0;
}
