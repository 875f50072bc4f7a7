#pragma once

#include <QObject>
#include <QPointer>

#include "ui/huetreeviewitem.h"

class TBridge;

// The bridge's "Track of light" effect: its tree item under "Effects" and its page.
class TBridgeEffectLighttrack : public QObject, public TreeObject {
    Q_OBJECT
public:
    explicit TBridgeEffectLighttrack(TBridge* bridge);
    QWidget* objectPage() override;

    TBridge* FBridge;
    THUETreeviewitem* TreeItem = nullptr;
    QPointer<QWidget> EffectLighttrackTabcontrol;
};
