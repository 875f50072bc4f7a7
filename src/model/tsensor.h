/*
 * Declares a bridge sensor with the fields read from its JSON, its tree item and the widgets of
 * its page. The ZGPSWITCH widgets are created only for a Tap sensor and otherwise stay null.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "bridge_api/bridgereply.h"
#include "ui/huetreeviewitem.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class TBridge;

// A sensor of a bridge; a Hue Tap switch gets a page laid out for its buttons.
class TSensor : public QObject, public TreeObject {
    Q_OBJECT
public:
    explicit TSensor(const OrderedJson& JSO, TBridge* bridge);
    void SetBridge(TBridge* Val);
    QWidget* objectPage() override;
    bool isTap() const;

    THUETreeviewitem* SeSensorTreeItem = nullptr;
    // As a QPointer it is cleared when the page widget is destroyed, and objectPage then builds a
    // fresh one.
    QPointer<QWidget> SensorTabControl;
    QScrollArea* sensor_Philips_ZGPSWITCH_scrollbox = nullptr;
    QLabel* lZGPSWITCH_name = nullptr;
    QLineEdit* edtZGPSWITCH_name = nullptr;
    QLabel* lZGPSWITCH_description = nullptr;
    QLabel* lZGPSWITCH_button1 = nullptr;
    QLabel* lZGPSWITCH_button2 = nullptr;
    QLabel* lZGPSWITCH_button3 = nullptr;
    QLabel* lZGPSWITCH_button4 = nullptr;
    TBridge* FBridge = nullptr;
    QString Fname;
    int FSensorNum = 0;
    QString Fmodelid;
    QString Fswversion;
    QString Ftype;
    QString Funiqueid;
    QString Fmanufacturername;
};
