#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/huetreeviewitem.h"
#include "model/lightstate.h"

class TBridge;

// One group of lights of a bridge; group 0 is the bridge's group of all lights.
class TGroup : public QObject, public TreeObject, public LightState {
    Q_OBJECT
public:
    explicit TGroup(const OrderedJson& JSO, QObject* parent = nullptr);
    void SetBridge(TBridge* Val);

    QWidget* objectPage() override;

    TBridge* FBridge = nullptr;
    QString FName;
    int FGroupNum = 0;
    QList<int> GroupBulbs;
    bool hasLightsMember = false;  // the JSON listed its lights
    THUETreeviewitem* grGroupTreeItem = nullptr;
    QPointer<QWidget> GroupTabControl;
};
