#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <optional>

// The bridge's point-symbol resources: a light stores up to eight symbol
// strings in numbered slots, and a group plays stored symbols of its lights
// for a while when it is sent a symbol selection. The bridge gives the strings
// their meaning; the program only builds, checks and sends them.
namespace pointsymbol {

inline constexpr int kSymbolLength = 40;
inline constexpr int kSlots = 8;
// At most this many lights of a group take part in one selection.
inline constexpr int kMaxSelectedLights = 19;
// Selection heads: the fireworks show's and the developer workbench's.
inline constexpr char kShowHead[] = "010113";
inline constexpr char kWorkbenchHead[] = "01010F";
inline constexpr int kHeadLength = 6;
inline constexpr int kEntryLength = 4;
// Lights a selection entry can name (two hexadecimal digits).
inline constexpr int kMaxSelectableLight = 0xff;
// Longest duration the bridge takes, in milliseconds.
inline constexpr int kMaxDurationMs = 65535;
// Largest group number a typed text may name.
inline constexpr int kMaxGroupNumber = 9999;

// A symbol string as typed: 40 hexadecimal digits, blanks around them ignored;
// returned in capitals. Otherwise nullopt, and `why` says what is wrong.
std::optional<QString> readSymbol(QStringView text, QString* why = nullptr);
// A whole number from 0 to `maxValue` written in decimal digits only (blanks
// around them ignored). Otherwise nullopt, and `why` says what is wrong.
std::optional<int> readNumber(QStringView text, int maxValue, QString* why = nullptr);

// The show's symbols: stage one's for slot 1 to 3 and stage two's for the
// group's light counted k from 0; `digit` is the drawn digit (4 to 9) that
// the string carries where the table leaves it open.
QString stageOneSymbol(int slot, int digit);
QString stageTwoSymbol(int k, int digit);

struct SelectionEntry {
    int slot = 0;   // 1 to 8
    int light = 0;  // the light's number, 1 to 255
    bool operator==(const SelectionEntry&) const = default;
};
struct Selection {
    QString head;
    QList<SelectionEntry> entries;
};

// True when the entry fits its four characters (slot 0-99, light 0-255).
bool fitsSelection(const SelectionEntry& entry);
// The head followed by "%0.2d%0.2x" (slot, light) per entry; entries that do
// not fit are left out.
QString selectionText(const QString& head, const QList<SelectionEntry>& entries);
// Reads a selection: a six-digit hexadecimal head, then four-character entries
// of two decimal digits (slot) and two hexadecimal digits (light).
std::optional<Selection> readSelection(QStringView text, QString* why = nullptr);

// {"1":"...","2":"..."}: a pointsymbol body storing `symbols` in their slots.
QString pointSymbolBody(const QList<QPair<int, QString>>& symbols);
// {"symbolselection":"...","duration":N}
QString transmitBody(QStringView selection, int durationMs);

}  // namespace pointsymbol
