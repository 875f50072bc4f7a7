/*
 * Holds one bridge sensor. The constructor reads its descriptive fields from JSON and logs them.
 * SetBridge hangs a tree item under the bridge's sensor node. objectPage builds the page once;
 * only a sensor that isTap() accepts gets the scroll box with the name field and four button
 * labels, and any other sensor gets an empty page.
 */
#include "model/tsensor.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include "model/appcontext.h"
#include "model/jsonfields.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "ui/pagehost.h"

// The bridge is the QObject parent, so the sensor is deleted along with it. Each field comes from
// its own JsonFields reader over the same JSON.
TSensor::TSensor(const OrderedJson& JSO, TBridge* bridge) : QObject(bridge), FBridge(bridge) {
    auto text = [&JSO](std::string_view key) {
        JsonFields j(JSO);
        return j.text(key);
    };
    Fname = text("name");
    Fmodelid = text("modelid");
    Fswversion = text("swversion");
    Ftype = text("type");
    Funiqueid = text("uniqueid");
    Fmanufacturername = text("manufacturername");
    bridge->context().Add2Log(
        QStringLiteral("Name: %1. Modelid: %2. Swversion: %3. Type: %4. uniqueid: %5. "
                       "Manufacturername: %6.")
            .arg(Fname, Fmodelid, Fswversion, Ftype, Funiqueid, Fmanufacturername));
}

void TSensor::SetBridge(TBridge* Val) {
    FBridge = Val;
    SeSensorTreeItem = Val->context().pages().addTreeItem(Val->bSensorsTreeItem, Fname, this);
}

// Both the model id and the manufacturer must match exactly, case included.
bool TSensor::isTap() const {
    return Fmodelid == QLatin1String("ZGPSWITCH") && Fmanufacturername == QLatin1String("Philips");
}

QWidget* TSensor::objectPage() {
    // After the first build the same page is returned. A sensor that is not a Tap stops before the
    // scroll box is made, so its layout pointers stay null.
    if (SensorTabControl) return SensorTabControl;
    SensorTabControl = FBridge->context().pages().newPage(Fname);
    if (!isTap()) return SensorTabControl;

    using namespace pagekit;
    sensor_Philips_ZGPSWITCH_scrollbox =
        scrollBox(SensorTabControl, QRect(8, 8, 570, 490),
                  QStringLiteral("sensor_Philips_ZGPSWITCH_scrollbox"), true);
    QWidget* box = content(sensor_Philips_ZGPSWITCH_scrollbox);
    lZGPSWITCH_description = label(box, 8, 8, QStringLiteral("HUE Tap configuration"));
    lZGPSWITCH_name = label(box, 8, 32, QStringLiteral("Name:"));
    edtZGPSWITCH_name = new QLineEdit(box);
    edtZGPSWITCH_name->setObjectName(QStringLiteral("edtZGPSWITCH_name"));
    edtZGPSWITCH_name->setGeometry(72, 32, 129, 22);
    lZGPSWITCH_button1 = label(box, 8, 56, QStringLiteral("Button 1:"));
    lZGPSWITCH_button2 = label(box, 8, 80, QStringLiteral("Button 2:"));
    lZGPSWITCH_button3 = label(box, 8, 104, QStringLiteral("Button 3:"));
    lZGPSWITCH_button4 = label(box, 8, 128, QStringLiteral("Button 4:"));
    fit(sensor_Philips_ZGPSWITCH_scrollbox);
    return SensorTabControl;
}
