#pragma once

#include <QObject>
#include <QPointer>

#include "ui/huetreeviewitem.h"

class Tbulb;

// A light's random colour effect: its "Random HSB" tree item and page.
class TBulbEffectHSB : public QObject, public TreeObject {
    Q_OBJECT
public:
    explicit TBulbEffectHSB(Tbulb* bulb);
    QWidget* objectPage() override;

    Tbulb* FBulb;
    THUETreeviewitem* TreeItem = nullptr;
    QPointer<QWidget> EffectHSBTabcontrol;
};
