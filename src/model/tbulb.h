#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "bridge_api/deferredcommand.h"
#include "model/lightstate.h"
#include "music/musiclight.h"
#include "ui/huetreeviewitem.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QWidget;
class TBridge;
class TBulbEffectHSB;
class TfBulbManuals;
class Worker;

// One light of a bridge: its last known state, its tree item, its row on the
// bridge's light overview and its own page, which is built when first shown.
class Tbulb : public QObject, public TreeObject, public LightFields, public MusicLight {
    Q_OBJECT
public:
    // Reads the light's JSON object; FBulbNum stays -1 until the loader sets it.
    explicit Tbulb(const OrderedJson& JSO, QObject* parent = nullptr);
    ~Tbulb() override;

    void SetBridge(TBridge* Val);
    Worker* DoWorker(const QString& sUrl, const QString& sMeth, int idelay,
                     void (Tbulb::*nOnReturn)(Worker*), const QString& sParams);
    void SetTreeImage();
    void BulbPUTJson(const QString& _JSON);

    // Reply handlers.
    void bulbStateReturn(Worker* sender);
    void SetNameReturn(Worker* sender);
    void BulbReloadReturn(Worker* sender);

    // MusicLight: beats reach the light through its own bridge.
    int musicLightNumber() const override { return FBulbNum; }
    void sendMusicState(const QString& body, int delayMs) override;
    void cancelHeldMusicStates() override;
    // States waiting for their moment.
    int heldMusicStates() const { return m_heldMusic; }
    int bridgeRoundTripMs() const override;

    // TreeObject
    QWidget* objectPage() override;
    void selectedInTree() override;
    qint64 requestWaitingMs() const override;

    // The light's row on the bridge's light overview page.
    void buildRow(QWidget* scrollContent);
    // Adds the lights of the bridge not yet offered in the copy box.
    void fillCopyFrom();
    // Copying colour and brightness from and to the light chosen in the copy box.
    void TbCopyFromClick();
    void TbCopyToClick();
    // Moves the sliders to a restored model (brightness whatever the on state), sending nothing.
    void showRestoredState();
    // Shows a model changed from outside (a recalled scene) on the sliders and the tree icon.
    void showModelState();

    QString stateUrl() const;
    QString lightUrl() const;
    // The icon index for the model and on-state, or -1 when the model has none.
    static int treeImageIndex(const QString& modelId, bool on);
    // The colour-temperature slider is fixed for these models.
    static bool hasFixedColorTemperature(const QString& modelId);

    int FBulbNum = -1;
    TBridge* FBridge = nullptr;
    TBulbEffectHSB* FHSBEffect = nullptr;
    THUETreeviewitem* blBulbTreeItem = nullptr;
    bool readFault = false;  // the JSON held a value that could not be taken
    bool FStreamable = false;  // capabilities.streaming.renderer: it can show a stream

    // Deferred commands, 100 ms each.
    DeferredCommand* TSetNameDelayed;
    DeferredCommand* TBulbReloadDelayed;
    DeferredCommand* tOnDelayed;
    DeferredCommand* tOffDelayed;
    DeferredCommand* THUEDelayed;
    DeferredCommand* TSATDelayed;
    DeferredCommand* TBRIDelayed;
    DeferredCommand* TCTRDelayed;

    // The page, once built.
    QPointer<QWidget> BulbTabControl;
    QScrollArea* BulbScrollBox = nullptr;
    QSlider* TTbHUE = nullptr;
    QSlider* TTbSAT = nullptr;
    QSlider* TTbBRI = nullptr;
    QSlider* TTbCTR = nullptr;
    QPushButton* bManualInput = nullptr;
    // The light's manual input window while it is open.
    QPointer<TfBulbManuals> FManualWindow;
    void bManualInputClick();
    QGroupBox* gbxBulbcontrol = nullptr;
    QPushButton* bBulbControlON = nullptr;
    QPushButton* bBulbControlOff = nullptr;
    QGroupBox* gbxBulbAlert = nullptr;
    QPushButton* bBulbAlertBreathe = nullptr;
    QPushButton* bBulbAlertBreathe30 = nullptr;
    QPushButton* bBulbAlertNone = nullptr;
    QGroupBox* gbxBulbEffect = nullptr;
    QPushButton* bBulbEffectColorloop = nullptr;
    QPushButton* bBulbEffectNone = nullptr;
    QLabel* iUnReachable = nullptr;
    QGroupBox* gbxCopyToFrom = nullptr;
    QComboBox* TcbCopyFrom = nullptr;
    QPushButton* TbCopyFrom = nullptr;
    QPushButton* TbCopyTo = nullptr;

    // The overview row, once built.
    QPointer<QLineEdit> TSetNameEdit;
    QPushButton* TSetNameButton = nullptr;
    QPushButton* TOnButton = nullptr;
    QPushButton* TOffButton = nullptr;

private:
    int m_heldMusic = 0;            // music states waiting for their moment
    quint64 m_musicGeneration = 0;  // those of an earlier generation are dropped
    void buildPage();
    void SetNameDelayed();
    void BulbReloadDelayed();
    void OnDelayed();
    void OffDelayed();
    void bulbHUEDelayed();
    void bulbSATDelayed();
    void bulbBRIDelayed();
    void bulbCTRDelayed();
    void TtbBRIOnchange(int value);
    // Moves the sliders to the model without sending anything.
    void showStateOnSliders();
    void showStateOnSliders(int brightness);
    // The light chosen in the copy box, or nullptr.
    Tbulb* copyPartner() const;
    void setBrightnessSlider(int value);
    int spacingDelay() const;
    void log(const QString& text) const;

    int m_rowIndex = 0;          // lights the bridge held when this one was attached
    bool m_copyWaiting = false;  // a copy-from waits for its source's re-read
};
