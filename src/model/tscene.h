#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "bridge_api/bridgereply.h"
#include "model/newobjects.h"
#include "ui/huetreeviewitem.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class TBridge;
class Worker;

// A scene of a bridge. Its page lists the scene's lights with the states it
// stores, read from the bridge when the page is first shown, and recalls it.
class TScene : public QObject, public TreeObject {
    Q_OBJECT
public:
    explicit TScene(const OrderedJson& JSO, QObject* parent = nullptr);
    void SetBridge(TBridge* Val);
    QWidget* objectPage() override;

    void bRecallClick();
    void SceneReadReturn(Worker* sender);
    void RecallReturn(Worker* sender);

    THUETreeviewitem* ScenTreeItem = nullptr;
    QPointer<QWidget> SceneTabControl;
    QLabel* lSceneStatus = nullptr;
    QTreeWidget* lstSceneLights = nullptr;
    QPushButton* bRecall = nullptr;
    TBridge* FBridge = nullptr;
    QString Fid;
    QString Fname;
    // The stored states as last read; empty until then.
    QList<SceneLight> FLights;
    bool FLightsRead = false;

private:
    void buildPage();
    void showLights();
    QString sceneUrl() const;
    void log(const QString& text) const;
};
