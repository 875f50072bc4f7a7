#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "bridge_api/deferredcommand.h"
#include "bridge_api/worker.h"
#include "model/lightstate.h"
#include "ui/huetreeviewitem.h"

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSlider;
class TBridge;
class Tbulb;

// One group of lights of a bridge; group 0 is the bridge's group of all lights.
// Its page edits the action state and the member list; a group other than 0
// can be deleted, which ends the object.
class TGroup : public QObject, public TreeObject, public LightState {
    Q_OBJECT
public:
    explicit TGroup(const OrderedJson& JSO, QObject* parent = nullptr);
    ~TGroup() override;
    void SetBridge(TBridge* Val);

    // TreeObject
    QWidget* objectPage() override;
    void selectedInTree() override;
    qint64 requestWaitingMs() const override;

    Worker* DoWorker(const QString& sUrl, const QString& sMeth, int idelay,
                     void (TGroup::*nOnReturn)(Worker*), const QString& sParams);
    // The bridge's light numbered `id`, or nullptr.
    Tbulb* GroupGetBulb(int id) const;
    void GroupPUTJson(const QString& body);

    // Reply handlers.
    void GroupStateReturn(Worker* sender);
    void SetNameReturn(Worker* sender);
    void GroupReloadReturn(Worker* sender);
    void GroupDeleteReturn(Worker* sender);
    // Removes the group from the screen, the bridge and its pickers, and ends it.
    void Destroy();

    // The row on the bridge's group overview page.
    void buildRow(QWidget* scrollContent);
    // The "Save" body's member list: the checked lights' numbers as JSON texts.
    QString memberListText() const;

    QString groupUrl() const;
    QString actionUrl() const;

    TBridge* FBridge = nullptr;
    QString FName;
    QString FType;  // "LightGroup", "Room", "Entertainment", ...
    int FGroupNum = 0;
    QList<int> GroupBulbs;
    bool hasLightsMember = false;  // the JSON listed its lights
    bool destroyed = false;        // deleted on the bridge; replies find nothing to act on
    THUETreeviewitem* grGroupTreeItem = nullptr;

    // Deferred commands, 500 ms each.
    DeferredCommand* TSetNameDelayed;
    DeferredCommand* TGroupReloadDelayed;
    DeferredCommand* tOnDelayed;
    DeferredCommand* tOffDelayed;
    DeferredCommand* TPutBulbsDelayed;
    DeferredCommand* TGroupDeleteDelayed;
    DeferredCommand* THUEDelayed;
    DeferredCommand* TSATDelayed;
    DeferredCommand* TBRIDelayed;
    DeferredCommand* TCTRDelayed;

    // The page, once built.
    QPointer<QWidget> GroupTabControl;
    QScrollArea* GroupScrollbox = nullptr;
    QSlider* TTbHUE = nullptr;
    QSlider* TTbSAT = nullptr;
    QSlider* TTbBRI = nullptr;
    QSlider* TTbCTR = nullptr;
    QGroupBox* gbxGroupcontrol = nullptr;
    QPushButton* bGroupControlON = nullptr;
    QPushButton* bGroupControlOff = nullptr;
    QGroupBox* gbxGroupAlert = nullptr;
    QPushButton* bGroupAlertBreathe = nullptr;
    QPushButton* bGroupAlertBreathe30 = nullptr;
    QPushButton* bGroupAlertNone = nullptr;
    QGroupBox* gbxGroupEffect = nullptr;
    QPushButton* bGroupEffectColorloop = nullptr;
    QPushButton* bGroupEffectNone = nullptr;
    QListWidget* TlbBulbs = nullptr;
    QPushButton* TbPutBulbs = nullptr;
    QPushButton* TbDeleteGroup = nullptr;

    // The overview row, once built.
    QPointer<QLineEdit> TSetNameEdit;
    QPointer<QPushButton> TSetNameButton;
    QPointer<QPushButton> TOnButton;
    QPointer<QPushButton> TOffButton;

private:
    void buildPage();
    // Adds the bridge's lights not yet listed and checks exactly the members.
    void fillBulbList();
    void SetNameDelayed();
    void GroupReloadDelayed();
    void OnDelayed();
    void OffDelayed();
    void PutBulbsDelayed();
    void GroupDeleteDelayed();
    void GroupHUEDelayed();
    void GroupSATDelayed();
    void GroupBRIDelayed();
    void GroupCTRDelayed();
    void TtbBRIOnchange(int value);
    void bDeleteGroupClick();
    void setBrightnessSlider(int value);
    void stopAllTimers();
    int spacingDelay(int spacingMs) const;
    QString who() const;
    void log(const QString& text) const;
};
