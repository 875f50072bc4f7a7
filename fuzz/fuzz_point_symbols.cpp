// The point-symbol readers on any typed or received text: a symbol, a number,
// a symbol selection. Properties: what is accepted is exactly what the bridge
// may receive (40 capital hexadecimal digits; digits only; whole entries), the
// bodies built from it are JSON that reads back to the same values, and a
// selection read and written again gives the same text in its own spelling.
#include <cstddef>
#include <cstdint>

#include "bridge_api/bridgereply.h"
#include "effects/pointsymbols.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    QString why;
    if (const auto symbol = pointsymbol::readSymbol(text, &why)) {
        if (symbol->size() != pointsymbol::kSymbolLength) __builtin_trap();
        for (QChar c : *symbol)
            if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) __builtin_trap();
        const auto body = parseJson(pointsymbol::pointSymbolBody({{1, *symbol}}));
        if (!body || !body->is_object() || body->size() != 1 ||
            QString::fromStdString((*body)["1"].get<std::string>()) != *symbol)
            __builtin_trap();
    } else if (why.isEmpty()) {
        __builtin_trap();  // a refusal always says why
    }

    why.clear();
    if (const auto n = pointsymbol::readNumber(text, pointsymbol::kMaxDurationMs, &why)) {
        if (*n < 0 || *n > pointsymbol::kMaxDurationMs) __builtin_trap();
        for (QChar c : text.trimmed())
            if (c < u'0' || c > u'9') __builtin_trap();
    } else if (why.isEmpty()) {
        __builtin_trap();
    }

    why.clear();
    if (const auto selection = pointsymbol::readSelection(text, &why)) {
        for (const auto& e : selection->entries)
            if (!pointsymbol::fitsSelection(e)) __builtin_trap();
        const QString again = pointsymbol::selectionText(selection->head, selection->entries);
        // Hexadecimal letters come back lower case in entries; nothing else changes.
        if (again.size() != text.size() || again.left(6) != text.left(6) ||
            again.compare(text, Qt::CaseInsensitive) != 0)
            __builtin_trap();
        const auto body = parseJson(pointsymbol::transmitBody(text, 49));
        if (!body || QString::fromStdString((*body)["symbolselection"].get<std::string>()) != text)
            __builtin_trap();
    } else if (why.isEmpty()) {
        __builtin_trap();
    }
    // Whatever the text, a body that carries it stays JSON with the text intact.
    const auto carried = parseJson(pointsymbol::transmitBody(text, 0));
    if (!carried || !carried->is_object() || carried->size() != 2) __builtin_trap();
    return 0;
}
