#pragma once

#include <QObject>
#include <QPointer>

#include "ui/huetreeviewitem.h"

class FireworkRunner;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class TBridge;

// The bridge's "Fireworks" page: a fixed show on chosen groups through the
// bridge's point-symbol resources, with a flare light flashing between steps.
// The pickers are filled by the bridge with its lights and groups.
class TBridgeEffectFirework : public QObject, public TreeObject {
    Q_OBJECT
public:
    explicit TBridgeEffectFirework(TBridge* bridge);
    ~TBridgeEffectFirework() override;
    QWidget* objectPage() override;

    // Adds the bridge's lights and groups that a picker does not offer yet.
    void fillPickers();
    void bFireClick();
    void bStopClick();
    // A show is under way (from "Fire!" until its turn-on has been sent).
    bool showRunning() const;

    struct {
        QLabel* lblFireworkInfo = nullptr;
        QLabel* lblTurnOffGroup = nullptr;
        QComboBox* cbbTurnOffGroup = nullptr;
        QLabel* lblFlare = nullptr;
        QComboBox* cbbFlare = nullptr;
        QLabel* lblStageinfo = nullptr;
        QLabel* lblStage1lights = nullptr;
        QListWidget* lstStage1 = nullptr;
        QLabel* lblStage2Group = nullptr;
        QComboBox* cbbStage2Group = nullptr;
        QLabel* lblTurnOnGroup = nullptr;
        QComboBox* cbbTurnOnGroup = nullptr;
        QPushButton* btnFire = nullptr;
        QPushButton* btnStop = nullptr;
    } FireworkControls;
    THUETreeviewitem* EffectFireworkTreeviewItem = nullptr;
    QPointer<QWidget> EffectFireworkTabcontrol;
    QScrollArea* tFireworkScrollbox = nullptr;
    TBridge* FBridge;

private:
    void buildPage(QWidget* page);
    void showEnded();

    QPointer<FireworkRunner> m_runner;
};
