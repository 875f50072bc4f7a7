/*
 * A window of raw state controls for one light at a time. showFor loads the light's model into the
 * controls. With auto-update checked, each change is merged into a pending JSON body by
 * manualChangeBody and sent after 100 ms without further change. Update builds a full body with
 * manualUpdateBody, shows it in an information dialog and then starts the same timer to send it.
 * Closing stops the timer and deletes the window.
 */
#include "model/tfbulbmanuals.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "model/appcontext.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "ui/dialogs.h"

using pagekit::label;

namespace {
// The minimum defaults to 0; every box is 113 pixels wide.
QSpinBox* integerBox(QWidget* parent, const QString& name, int x, int y, int max, int min = 0) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(min, max);
    box->setGeometry(x, y, 113, 22);
    return box;
}

// Covers 0 to 1 in steps of 0.0001, shown with four decimals.
QDoubleSpinBox* realBox(QWidget* parent, const QString& name, int x, int y) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(0.0, 1.0);
    box->setDecimals(4);
    box->setSingleStep(0.0001);
    box->setGeometry(x, y, 113, 22);
    return box;
}

QComboBox* comboBox(QWidget* parent, const QString& name, const QRect& r,
                    const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setGeometry(r);
    box->addItems(items);
    // Nothing is chosen at first, so values() reports -1 for alert or effect until the user picks
    // one.
    box->setCurrentIndex(-1);
    return box;
}
}  // namespace

TfBulbManuals::TfBulbManuals(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TfBulbManuals"));
    setWindowTitle(QStringLiteral("Manual input"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Closing deletes the window, which turns the light's QPointer to it null.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(312, 286);
    // The window's layout is drawn for a narrow font: with the usual one, the
    // tab titles and the colour temperature's label would not fit its width.
    QFont narrow = font();
    // E.g. a 10 point font becomes 9 point.
    narrow.setPointSizeF(narrow.pointSizeF() * 0.9);
    setFont(narrow);

    lBulbManualsInfo1 = new QLabel(this);
    lBulbManualsInfo1->setObjectName(QStringLiteral("lBulbManualsInfo1"));
    lBulbManualsInfo1->setGeometry(8, 8, 297, 17);

    TabControl1 = new QTabWidget(this);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    TabControl1->setGeometry(8, 32, 297, 89);
    // Without scroll buttons, any tab title that does not fit is cut at its right end.
    TabControl1->setUsesScrollButtons(false);
    TabControl1->setElideMode(Qt::ElideRight);
    TabControl1->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 6px; }"));
    tiHS = new QWidget;
    tiCT = new QWidget;
    tiXY = new QWidget;
    TabControl1->addTab(tiHS, QStringLiteral("HUE and Saturnation"));
    TabControl1->addTab(tiCT, QStringLiteral("Color temperature"));
    TabControl1->addTab(tiXY, QStringLiteral("X,Y"));

    label(tiHS, 8, 8, QStringLiteral("HUE (0 to 65535):"));
    eHUE = integerBox(tiHS, QStringLiteral("eHUE"), 168, 8, 65535);
    label(tiHS, 8, 32, QStringLiteral("Saturnation (0 to 254):"));
    eSAT = integerBox(tiHS, QStringLiteral("eSAT"), 168, 32, 254);
    // The longest label: it wraps, and its box sits below it.
    QLabel* ctLabel =
        label(tiCT, 8, 4, QStringLiteral("Color temperature (153 (6500K) to 500 (2000K)):"));
    ctLabel->setWordWrap(true);
    ctLabel->setGeometry(8, 4, 275, 30);
    // Limited to 153 through 500.
    eCT = integerBox(tiCT, QStringLiteral("eCT"), 8, 34, 500, 153);
    label(tiXY, 8, 8, QStringLiteral("X (0.0000 to 1.0000):"));
    eXY_X = realBox(tiXY, QStringLiteral("eXY_X"), 168, 8);
    label(tiXY, 8, 32, QStringLiteral("Y (0.0000 to 1.0000):"));
    eXY_Y = realBox(tiXY, QStringLiteral("eXY_Y"), 168, 32);

    // The bridge takes 255 and answers 254: the box lets it through.
    label(this, 8, 128, QStringLiteral("Brightness (0 to 254):"));
    eBri = integerBox(this, QStringLiteral("eBri"), 176, 128, 255);
    eBri->resize(129, 22);
    label(this, 8, 155, QStringLiteral("On/Off:"));
    sOnOff = new QCheckBox(QStringLiteral("Off"), this);
    sOnOff->setObjectName(QStringLiteral("sOnOff"));
    sOnOff->setGeometry(176, 152, 129, 27);
    label(this, 8, 184, QStringLiteral("Alert:"));
    cbAlert = comboBox(
        this, QStringLiteral("cbAlert"), QRect(176, 184, 129, 22),
        {QStringLiteral("None"), QStringLiteral("Breathe once"), QStringLiteral("Breathe 15s")});
    label(this, 8, 208, QStringLiteral("Effect:"));
    cbEffect = comboBox(this, QStringLiteral("cbEffect"), QRect(176, 208, 129, 22),
                        {QStringLiteral("None"), QStringLiteral("Colorloop")});
    cAutoUpdate = new QCheckBox(QStringLiteral("Auto-update on value change"), this);
    cAutoUpdate->setObjectName(QStringLiteral("cAutoUpdate"));
    cAutoUpdate->setGeometry(8, 232, 185, 19);
    cAutoUpdate->adjustSize();
    bUpdate = pagekit::button(this, QRect(8, 256, 80, 22), QStringLiteral("&Update"),
                              QStringLiteral("bUpdate"));

    // Single-shot at 100 ms; as each change restarts it, a run of changes is sent once, 100 ms
    // after the last.
    tmrTheChange = new QTimer(this);
    tmrTheChange->setObjectName(QStringLiteral("tmrTheChange"));
    tmrTheChange->setSingleShot(true);
    tmrTheChange->setInterval(100);

    for (QSpinBox* box : {eHUE, eSAT, eCT, eBri})
        connect(box, &QSpinBox::valueChanged, this, [this, box] { TheChange(box); });
    for (QDoubleSpinBox* box : {eXY_X, eXY_Y})
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, box] { TheChange(box); });
    for (QComboBox* box : {cbAlert, cbEffect})
        connect(box, &QComboBox::currentIndexChanged, this, [this, box] { TheChange(box); });
    // The check box's text follows its state before the change is passed on.
    connect(sOnOff, &QCheckBox::toggled, this, [this](bool on) {
        sOnOff->setText(on ? QStringLiteral("On") : QStringLiteral("Off"));
        TheChange(sOnOff);
    });
    connect(tmrTheChange, &QTimer::timeout, this, [this] { tmrTheChangeTimer(); });
    connect(bUpdate, &QPushButton::clicked, this, [this] { bUpdateClick(); });
}

TfBulbManuals::~TfBulbManuals() = default;

void TfBulbManuals::closeEvent(QCloseEvent* event) {
    // m_closed lets bUpdateClick notice a close that happened during its dialog; stopping the
    // timer keeps anything pending from being sent.
    m_closed = true;
    tmrTheChange->stop();
    QWidget::closeEvent(event);
}

// The controls are set while their signals are connected, so with auto-update checked each value
// set here also passes through TheChange.
void TfBulbManuals::showFor(Tbulb* light) {
    const bool first = !FBulb;
    FBulb = light;
    lBulbManualsInfo1->setText(QStringLiteral("Manual inputs for light %1").arg(light->Fname));
    setWindowTitle(QStringLiteral("%1 - Manual input").arg(light->Fname));
    sOnOff->setChecked(light->FState_on);
    // A colour mode other than hs, ct or xy leaves the tab as it was.
    if (light->FState_colormode == QLatin1String("hs"))
        TabControl1->setCurrentWidget(tiHS);
    else if (light->FState_colormode == QLatin1String("ct"))
        TabControl1->setCurrentWidget(tiCT);
    else if (light->FState_colormode == QLatin1String("xy"))
        TabControl1->setCurrentWidget(tiXY);
    eHUE->setValue(light->FState_hue);
    eSAT->setValue(light->FState_sat);
    eBri->setValue(light->FState_bri);
    eCT->setValue(light->FState_ct);
    eXY_X->setValue(light->FState_xy_x);
    eXY_Y->setValue(light->FState_xy_y);
    // Centred on the owner only the first time a light is shown; later calls keep the window where
    // it is.
    if (first && parentWidget()) {
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

ManualValues TfBulbManuals::values() const {
    ManualValues v;
    v.hue = eHUE->value();
    v.sat = eSAT->value();
    v.bri = eBri->value();
    v.ct = eCT->value();
    v.x = eXY_X->value();
    v.y = eXY_Y->value();
    v.on = sOnOff->isChecked();
    v.alert = cbAlert->currentIndex();
    v.effect = cbEffect->currentIndex();
    const int tab = TabControl1->currentIndex();
    // Tab 1 gives colour temperature and tab 2 gives XY; any other index, including -1, gives hue
    // and saturation.
    v.tab = tab == 1   ? ManualValues::ColorTemperature
            : tab == 2 ? ManualValues::XY
                       : ManualValues::HueSat;
    return v;
}

void TfBulbManuals::TheChange(QObject* control) {
    // Without auto-update, changes are not collected at all.
    if (!cAutoUpdate->isChecked()) return;
    tmrTheChange->stop();
    // The previous pending body is passed in, so changes made within one timer run add up.
    m_pending = manualChangeBody(control->objectName(), values(), m_pending);
    tmrTheChange->start();
}

void TfBulbManuals::tmrTheChangeTimer() {
    tmrTheChange->stop();
    // "{}" means nothing to send; after a send the pending body is reset to it.
    if (m_pending == QLatin1String("{}") || !FBulb) return;
    FBulb->DoWorker(FBulb->stateUrl(), QStringLiteral("PUT"), 0, &Tbulb::bulbStateReturn,
                    m_pending);
    m_pending = QStringLiteral("{}");
}

void TfBulbManuals::bUpdateClick() {
    if (!FBulb) return;
    // Replaces whatever auto-update had collected with the full body.
    m_pending = manualUpdateBody(values());
    QPointer<TfBulbManuals> self(this);
    FBulb->FBridge->context().dialogs().information(m_pending);
    // The dialog can run events in which the window is closed or deleted; the timer is started,
    // sending the body 100 ms later, only when the window is still there and open.
    if (!self || m_closed) return;
    tmrTheChange->start();
}
