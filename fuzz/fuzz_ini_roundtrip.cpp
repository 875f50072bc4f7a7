// The INI reader and writer. Property: a document read whole writes back to a
// text that reads back identically (same sections, keys, values and bytes); and
// a value the writer accepts is read back exactly as given.
// Input: the file text; its last three NUL-separated pieces (when present)
// are also tried as a section, key and value to set.
#include <cstddef>
#include <cstdint>

#include "discovery/inifile.h"

namespace {
using Entries = QList<QStringList>;

Entries entries(const IniFile& ini) {
    Entries all;
    for (const QString& section : ini.sections())
        for (const QString& key : ini.keys(section))
            all.append({section, key, ini.value(section, key)});
    return all;
}

void expectReadsBack(const IniFile& ini) {
    const QByteArray text = ini.toByteArray();
    if (text.size() > IniFile::MaxFileBytes) return;  // save() refuses these
    IniFile back;
    if (!back.loadData(text, QStringLiteral("written")).isEmpty()) __builtin_trap();
    if (back.sections() != ini.sections()) __builtin_trap();
    if (entries(back) != entries(ini)) __builtin_trap();
    if (back.toByteArray() != text) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    IniFile ini;
    if (ini.loadData(input, QStringLiteral("fuzzed")).isEmpty()) expectReadsBack(ini);

    const QList<QByteArray> pieces = input.split('\0');
    if (pieces.size() >= 4) {
        const QString section = QString::fromUtf8(pieces.at(pieces.size() - 3));
        const QString key = QString::fromUtf8(pieces.at(pieces.size() - 2));
        const QString value = QString::fromUtf8(pieces.last());
        IniFile doc;
        if (doc.setValue(section, key, value)) {
            expectReadsBack(doc);
            IniFile back;
            (void)back.loadData(doc.toByteArray(), QStringLiteral("written"));
            if (back.value(section, key, QStringLiteral("\n")) != value) __builtin_trap();
        }
    }
    return 0;
}
