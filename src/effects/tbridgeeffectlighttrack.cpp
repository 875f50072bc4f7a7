#include "effects/tbridgeeffectlighttrack.h"

#include "model/appcontext.h"
#include "model/tbridge.h"
#include "ui/pagehost.h"

TBridgeEffectLighttrack::TBridgeEffectLighttrack(TBridge* bridge)
    : QObject(bridge), FBridge(bridge) {
    TreeItem = bridge->context().pages().addTreeItem(bridge->bEffectsTreeItem,
                                                     QStringLiteral("Track of light"), this);
}

QWidget* TBridgeEffectLighttrack::objectPage() {
    if (!EffectLighttrackTabcontrol)
        EffectLighttrackTabcontrol = FBridge->context().pages().newPage(
            FBridge->F_Name + QStringLiteral(" [Track of light]"));
    return EffectLighttrackTabcontrol;
}
