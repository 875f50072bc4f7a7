#pragma once

#include <QObject>
#include <QPointer>

#include "ui/huetreeviewitem.h"

class TBridge;

// The bridge's "Fireworks" effect: its tree item under "Effects" and its page.
class TBridgeEffectFirework : public QObject, public TreeObject {
    Q_OBJECT
public:
    explicit TBridgeEffectFirework(TBridge* bridge);
    QWidget* objectPage() override;

    TBridge* FBridge;
    THUETreeviewitem* TreeItem = nullptr;
    QPointer<QWidget> EffectFireworkTabcontrol;
};
