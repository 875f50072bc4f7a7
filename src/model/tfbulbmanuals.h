#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "model/manualbodies.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class Tbulb;

// The manual input window of one light: exact values typed instead of slid,
// sent on "Update" (after showing the whole body) or, with auto-update ticked,
// 100 ms after the last change. Not modal; closing it destroys it.
class TfBulbManuals : public QWidget {
    Q_OBJECT
public:
    explicit TfBulbManuals(QWidget* parent = nullptr);
    ~TfBulbManuals() override;

    // Opens the window for `light` with its current state (bManualInputClick).
    void showFor(Tbulb* light);

    // Closed by the user: it goes, and the light's next click makes a new one.
    bool isClosed() const { return m_closed; }
    QString pendingBody() const { return m_pending; }
    ManualValues values() const;

    QLabel* lBulbManualsInfo1;
    QTabWidget* TabControl1;
    QWidget* tiHS;
    QWidget* tiCT;
    QWidget* tiXY;
    QSpinBox* eHUE;
    QSpinBox* eSAT;
    QSpinBox* eCT;
    QDoubleSpinBox* eXY_X;
    QDoubleSpinBox* eXY_Y;
    QSpinBox* eBri;
    QCheckBox* sOnOff;
    QComboBox* cbAlert;
    QComboBox* cbEffect;
    QCheckBox* cAutoUpdate;
    QPushButton* bUpdate;
    QTimer* tmrTheChange;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void TheChange(QObject* control);
    void tmrTheChangeTimer();
    void bUpdateClick();

    QPointer<Tbulb> FBulb;
    QString m_pending = QStringLiteral("{}");
    bool m_closed = false;
};
