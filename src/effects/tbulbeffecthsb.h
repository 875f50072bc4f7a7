#pragma once

#include <QObject>
#include <QPointer>

#include "ui/huetreeviewitem.h"

class EffectHSBWorker;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class Tbulb;

// A light's random colour effect: its "Random HSB" tree item and page, and the
// thread that runs the effect while the page says "Stop".
class TBulbEffectHSB : public QObject, public TreeObject {
    Q_OBJECT
public:
    explicit TBulbEffectHSB(Tbulb* bulb);
    QWidget* objectPage() override;

    void bHSBL_StartClick();
    void cbHSBL_randomtransspeedClick();
    // The effect's thread has ended (GUI thread).
    void WOnTerminate();

    Tbulb* FBulb;
    THUETreeviewitem* EffectHSBTreeviewItem = nullptr;
    QPointer<QWidget> EffectHSBTabcontrol;
    QPointer<EffectHSBWorker> WEffectHSB;

    // The page, once built.
    QPushButton* bHSBL_Start = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label11 = nullptr;
    QCheckBox* cbHSBL_randomtransspeed = nullptr;
    QLabel* Label13 = nullptr;
    QSpinBox* eHSBL_Transitiontime = nullptr;
    QLabel* Label15 = nullptr;
    QSpinBox* eHSBL_Speed = nullptr;
    QLabel* Label16 = nullptr;
    QSpinBox* eHSBL_minTransspeed = nullptr;
    QSpinBox* eHSBL_maxTransspeed = nullptr;
    QSlider* TTbMinHUE = nullptr;
    QSlider* TTbMaxHUE = nullptr;
    QSlider* TTbMinSAT = nullptr;
    QSlider* TTbMaxSAT = nullptr;
    QSlider* TTbMinBRI = nullptr;
    QSlider* TTbMaxBRI = nullptr;

private:
    void buildPage();
    void setBarsEnabled(bool enabled);
};
