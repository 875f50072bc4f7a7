#include "effects/tbridgeeffectfirework.h"

#include "model/appcontext.h"
#include "model/tbridge.h"
#include "ui/pagehost.h"

TBridgeEffectFirework::TBridgeEffectFirework(TBridge* bridge) : QObject(bridge), FBridge(bridge) {
    TreeItem = bridge->context().pages().addTreeItem(bridge->bEffectsTreeItem,
                                                     QStringLiteral("Fireworks"), this);
}

QWidget* TBridgeEffectFirework::objectPage() {
    if (!EffectFireworkTabcontrol)
        EffectFireworkTabcontrol =
            FBridge->context().pages().newPage(FBridge->F_Name + QStringLiteral(" [Fireworks]"));
    return EffectFireworkTabcontrol;
}
