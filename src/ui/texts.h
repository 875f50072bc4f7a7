#pragma once

#include <QString>

// Two-entry text tables indexed by a boolean, false first; used to put
// booleans into log lines and JSON bodies.
struct BoolTexts {
    QString values[2];
    const QString& operator[](bool b) const { return values[b ? 1 : 0]; }
};

extern BoolTexts OnOffText;
extern BoolTexts FalseTrueText;
extern BoolTexts DisabledEnabledText;

void fillBoolTexts();
