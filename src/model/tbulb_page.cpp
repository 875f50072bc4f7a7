// A light's page and its row on the bridge's light overview, built when first shown.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTreeWidget>

#include "model/appcontext.h"
#include "model/colortrackbars.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "model/tfbulbmanuals.h"
#include "ui/pagehost.h"

using namespace pagekit;

// BulbTabControl is a QPointer, so a page that was destroyed is built again on the next call.
QWidget* Tbulb::objectPage() {
    if (!BulbTabControl) buildPage();
    return BulbTabControl;
}

void Tbulb::buildPage() {
    BulbTabControl = FBridge->context().pages().newPage(Fname);
    BulbScrollBox =
        scrollBox(BulbTabControl, QRect(6, 6, 581, 490), QStringLiteral("BulbScrollBox"), true);
    QWidget* box = content(BulbScrollBox);

    // When the light is off, the brightness slider starts at its -1 position.
    const ColourSliders sliders = colourSliders(box, *this, FState_on ? FState_bri : -1);
    TTbHUE = sliders.hue;
    TTbSAT = sliders.sat;
    TTbBRI = sliders.bri;
    TTbCTR = sliders.ct;
    // The colour-temperature slider is disabled for the models that hasFixedColorTemperature
    // names.
    TTbCTR->setEnabled(!hasFixedColorTemperature(Fmodelid));

    bManualInput =
        button(box, QRect(8, 128, 200, 22), QStringLiteral("Manual input (advanced) ..."),
               QStringLiteral("bManualInput"));

    auto group = [box](const QString& name, const QString& title, const QRect& r) {
        return groupBox(box, r, title, name);
    };
    gbxBulbcontrol = group(QStringLiteral("gbxBulbcontrol"), QStringLiteral("Light switch"),
                           QRect(8, 152, 193, 65));
    bBulbControlON = button(gbxBulbcontrol, QRect(16, 24, 80, 22), QStringLiteral("ON"),
                            QStringLiteral("bBulbControlON"));
    bBulbControlOff = button(gbxBulbcontrol, QRect(104, 24, 80, 22), QStringLiteral("OFF"),
                             QStringLiteral("bBulbControlOff"));
    gbxBulbAlert = group(QStringLiteral("gbxBulbAlert"), QStringLiteral("Identification/Alert"),
                         QRect(8, 224, 401, 65));
    bBulbAlertBreathe = button(gbxBulbAlert, QRect(16, 24, 90, 22), QStringLiteral("Breathe once"),
                               QStringLiteral("bBulbAlertBreathe"));
    bBulbAlertBreathe30 = button(gbxBulbAlert, QRect(112, 24, 193, 22),
                                 QStringLiteral("Breathe 30 seconds (heartbeat)"),
                                 QStringLiteral("bBulbAlertBreathe30"));
    bBulbAlertNone = button(gbxBulbAlert, QRect(312, 24, 80, 22), QStringLiteral("None/Stop"),
                            QStringLiteral("bBulbAlertNone"));
    gbxBulbEffect = group(QStringLiteral("gbxBulbEffect"), QStringLiteral("Effects by HUE"),
                          QRect(8, 296, 193, 65));
    bBulbEffectColorloop = button(gbxBulbEffect, QRect(16, 24, 80, 22), QStringLiteral("Colorloop"),
                                  QStringLiteral("bBulbEffectColorloop"));
    bBulbEffectNone = button(gbxBulbEffect, QRect(104, 24, 80, 22), QStringLiteral("None/Stop"),
                             QStringLiteral("bBulbEffectNone"));

    iUnReachable = new QLabel(box);
    iUnReachable->setObjectName(QStringLiteral("iUnReachable"));
    iUnReachable->setPixmap(unreachablePixmap());
    iUnReachable->setGeometry(430, 160, 128, 128);  // right of the alert buttons, clear of them
    iUnReachable->setToolTip(QStringLiteral("The bridge cannot reach this light."));
    // Visible only while the light is unreachable; BulbReloadReturn updates this after each
    // re-read.
    iUnReachable->setVisible(!FState_reachable);

    gbxCopyToFrom = group(QStringLiteral("gbxCopyToFrom"),
                          QStringLiteral("Copy settings from/to: "), QRect(8, 368, 446, 65));
    TcbCopyFrom = new QComboBox(gbxCopyToFrom);
    TcbCopyFrom->setObjectName(QStringLiteral("TcbCopyFrom"));
    TcbCopyFrom->setGeometry(8, 24, 248, 22);
    TbCopyFrom = button(gbxCopyToFrom, QRect(264, 24, 80, 22), QStringLiteral("From"),
                        QStringLiteral("TbCopyFrom"));
    TbCopyTo = button(gbxCopyToFrom, QRect(352, 24, 80, 22), QStringLiteral("To"),
                      QStringLiteral("TbCopyTo"));
    // The box lists every light of the bridge, this one included; with no item chosen, copyPartner
    // returns nullptr.
    fillCopyFrom();
    TcbCopyFrom->setCurrentIndex(-1);  // nothing chosen: the copy buttons do nothing
    fit(BulbScrollBox);

    // Signals are connected only after every widget has its starting value, so building the page
    // sends no commands.
    connect(TTbHUE, &QSlider::valueChanged, this, [this] { THUEDelayed->restart(); });
    connect(TTbSAT, &QSlider::valueChanged, this, [this] { TSATDelayed->restart(); });
    // Brightness goes through TtbBRIOnchange so that the -1 position switches the light off.
    connect(TTbBRI, &QSlider::valueChanged, this, [this](int v) { TtbBRIOnchange(v); });
    connect(TTbCTR, &QSlider::valueChanged, this, [this] { TCTRDelayed->restart(); });
    connect(bBulbControlON, &QPushButton::clicked, this, [this] { tOnDelayed->restart(); });
    connect(bBulbControlOff, &QPushButton::clicked, this, [this] { tOffDelayed->restart(); });
    // Each alert and effect button's body is sent unchanged through BulbPUTJson.
    wireAlertsAndEffects(this,
                         {bBulbAlertBreathe, bBulbAlertBreathe30, bBulbAlertNone,
                          bBulbEffectColorloop, bBulbEffectNone},
                         [this](const QString& body) { BulbPUTJson(body); });
    connect(TbCopyFrom, &QPushButton::clicked, this, [this] { TbCopyFromClick(); });
    connect(TbCopyTo, &QPushButton::clicked, this, [this] { TbCopyToClick(); });
    connect(bManualInput, &QPushButton::clicked, this, [this] { bManualInputClick(); });
}

void Tbulb::bManualInputClick() {
    // One window per light; a closed one is gone, and the next click makes a fresh one.
    if (!FManualWindow || FManualWindow->isClosed())
        FManualWindow = new TfBulbManuals(FBridge->context().pages().tree()->window());
    FManualWindow->showFor(this);
}

void Tbulb::buildRow(QWidget* scrollContent) {
    // Rows stack 32 pixels apart, e.g. the third light (index 2) sits at y 104.
    const int y = 40 + 32 * m_rowIndex;
    TSetNameEdit = new QLineEdit(Fname, scrollContent);
    TSetNameEdit->setObjectName(QStringLiteral("TSetNameEdit"));
    TSetNameEdit->setGeometry(8, y, 112, 22);
    TSetNameButton = button(scrollContent, QRect(128, y, 120, 22), QStringLiteral("Set name"),
                            QStringLiteral("TSetNameButton"));
    TOnButton = button(scrollContent, QRect(256, y, 120, 22), QStringLiteral("ON"),
                       QStringLiteral("TOnButton"));
    TOffButton = button(scrollContent, QRect(384, y, 120, 22), QStringLiteral("OFF"),
                        QStringLiteral("TOffButton"));
    connect(TSetNameButton, &QPushButton::clicked, this, [this] { TSetNameDelayed->restart(); });
    connect(TOnButton, &QPushButton::clicked, this, [this] { tOnDelayed->restart(); });
    connect(TOffButton, &QPushButton::clicked, this, [this] { tOffDelayed->restart(); });
    // The overview's scroll box is fitted again so the new row can be scrolled into view.
    if (FBridge->tBulbScrollbox) fit(FBridge->tBulbScrollbox);
}

void Tbulb::fillCopyFrom() {
    if (!TcbCopyFrom) return;
    for (Tbulb* bulb : FBridge->Bulbs) {
        // findData skips lights already listed, so a later call adds only lights attached since;
        // each item carries the light as a QObject* that copyPartner reads back.
        if (TcbCopyFrom->findData(QVariant::fromValue<QObject*>(bulb)) >= 0) continue;
        TcbCopyFrom->addItem(bulb->Fname, QVariant::fromValue<QObject*>(bulb));
    }
}
