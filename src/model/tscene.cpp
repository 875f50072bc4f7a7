#include "model/tscene.h"

#include "model/appcontext.h"
#include "model/jsonfields.h"
#include "model/tbridge.h"
#include "ui/pagehost.h"

TScene::TScene(const OrderedJson& JSO, QObject* parent) : QObject(parent) {
    JsonFields name(JSO);
    Fname = name.text("name");
    JsonFields id(JSO);
    Fid = id.text("id");
}

void TScene::SetBridge(TBridge* Val) {
    FBridge = Val;
    ScenTreeItem = Val->context().pages().addTreeItem(Val->bSceneTreeItem, Fname, this);
}

QWidget* TScene::objectPage() {
    if (!SceneTabControl) SceneTabControl = FBridge->context().pages().newPage(Fname);
    return SceneTabControl;
}
