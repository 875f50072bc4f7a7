#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "bridge_api/bridgereply.h"
#include "ui/huetreeviewitem.h"

class TBridge;

// A scene of a bridge, shown by name; it has an empty page.
class TScene : public QObject, public TreeObject {
    Q_OBJECT
public:
    explicit TScene(const OrderedJson& JSO, QObject* parent = nullptr);
    void SetBridge(TBridge* Val);
    QWidget* objectPage() override;

    THUETreeviewitem* ScenTreeItem = nullptr;
    QPointer<QWidget> SceneTabControl;
    TBridge* FBridge = nullptr;
    QString Fid;
    QString Fname;
};
