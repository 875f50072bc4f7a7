/*
 * Fills the three boolean text tables; until fillBoolTexts runs, each holds two empty strings.
 */
#include "ui/texts.h"

BoolTexts OnOffText;
BoolTexts FalseTrueText;
BoolTexts DisabledEnabledText;

void fillBoolTexts() {
    OnOffText = {{QStringLiteral("off"), QStringLiteral("on")}};
    FalseTrueText = {{QStringLiteral("false"), QStringLiteral("true")}};
    DisabledEnabledText = {{QStringLiteral("disabled"), QStringLiteral("enabled")}};
}
