#include "effects/tbulbeffecthsb.h"

#include "model/appcontext.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "ui/pagehost.h"

TBulbEffectHSB::TBulbEffectHSB(Tbulb* bulb) : QObject(bulb), FBulb(bulb) {
    TreeItem = bulb->FBridge->context().pages().addTreeItem(bulb->blBulbTreeItem,
                                                            QStringLiteral("Random HSB"), this);
}

QWidget* TBulbEffectHSB::objectPage() {
    if (!EffectHSBTabcontrol)
        EffectHSBTabcontrol = FBulb->FBridge->context().pages().newPage(FBulb->Fname);
    return EffectHSBTabcontrol;
}
