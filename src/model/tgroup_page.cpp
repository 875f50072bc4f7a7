// A group's page and its row on the bridge's group overview, built when first shown.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>

#include "model/appcontext.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "model/tgroup.h"
#include "ui/pagehost.h"

#include <algorithm>

using namespace pagekit;

// The page is built on the first call only. While GroupTabControl stays set, later calls return
// that same widget, so the widgets and their connections are made once per page.
QWidget* TGroup::objectPage() {
    if (!GroupTabControl) buildPage();
    return GroupTabControl;
}

void TGroup::buildPage() {
    // Everything is placed on the content widget of a scroll box inside the new page. fit() is
    // called at the end so the scroll area covers all of it.
    GroupTabControl = FBridge->context().pages().newPage(FName);
    GroupScrollbox =
        scrollBox(GroupTabControl, QRect(6, 6, 581, 490), QStringLiteral("GroupScrollbox"), true);
    QWidget* box = content(GroupScrollbox);

    // colourSliders builds the four colour sliders for this group, with the brightness slider
    // starting from FState_bri. Only the pointers are kept, so the connections below can reach
    // them.
    const ColourSliders sliders = colourSliders(box, *this, FState_bri);
    TTbHUE = sliders.hue;
    TTbSAT = sliders.sat;
    TTbBRI = sliders.bri;
    TTbCTR = sliders.ct;

    // The switch box sits below the colour-temperature slider's track.
    auto group = [box](const QString& name, const QString& title, const QRect& r) {
        return groupBox(box, r, title, name);
    };
    gbxGroupcontrol = group(QStringLiteral("gbxGroupcontrol"), QStringLiteral("Light switch"),
                            QRect(8, 130, 193, 50));
    bGroupControlON = button(gbxGroupcontrol, QRect(16, 20, 80, 22), QStringLiteral("ON"),
                             QStringLiteral("bGroupControlON"));
    bGroupControlOff = button(gbxGroupcontrol, QRect(104, 20, 80, 22), QStringLiteral("OFF"),
                              QStringLiteral("bGroupControlOff"));
    gbxGroupAlert = group(QStringLiteral("gbxGroupAlert"), QStringLiteral("Identification/Alert"),
                          QRect(8, 184, 401, 62));  // ends above the effects box
    bGroupAlertBreathe =
        button(gbxGroupAlert, QRect(16, 24, 90, 22), QStringLiteral("Breathe once"),
               QStringLiteral("bGroupAlertBreathe"));
    bGroupAlertBreathe30 = button(gbxGroupAlert, QRect(112, 24, 193, 22),
                                  QStringLiteral("Breathe 30 seconds (heartbeat)"),
                                  QStringLiteral("bGroupAlertBreathe30"));
    bGroupAlertNone = button(gbxGroupAlert, QRect(312, 24, 80, 22), QStringLiteral("None/Stop"),
                             QStringLiteral("bGroupAlertNone"));
    gbxGroupEffect = group(QStringLiteral("gbxGroupEffect"), QStringLiteral("Effects by HUE"),
                           QRect(8, 248, 193, 65));
    bGroupEffectColorloop =
        button(gbxGroupEffect, QRect(16, 24, 80, 22), QStringLiteral("Colorloop"),
               QStringLiteral("bGroupEffectColorloop"));
    bGroupEffectNone = button(gbxGroupEffect, QRect(104, 24, 80, 22), QStringLiteral("None/Stop"),
                              QStringLiteral("bGroupEffectNone"));

    TlbBulbs = new QListWidget(box);
    TlbBulbs->setObjectName(QStringLiteral("TlbBulbs"));
    TlbBulbs->setGeometry(8, 316, 256, 114);
    fillBulbList();
    TbPutBulbs =
        button(box, QRect(272, 364, 100, 22), QStringLiteral("Save"), QStringLiteral("TbPutBulbs"));
    TbDeleteGroup = button(box, QRect(272, 388, 120, 22), QStringLiteral("Delete this group"),
                           QStringLiteral("TbDeleteGroup"));
    // Group number 0 gets no delete button. It is disabled as well as hidden, so it stays inert
    // even if something shows it again.
    if (FGroupNum == 0) {
        TbDeleteGroup->setEnabled(false);
        TbDeleteGroup->hide();
    }
    fit(GroupScrollbox);

    // Hue, saturation and colour temperature, like the ON/OFF buttons, only restart their timers
    // here. Each change during a drag pushes the timer back instead of sending anything at once.
    // Brightness instead passes the new value straight to TtbBRIOnchange.
    connect(TTbHUE, &QSlider::valueChanged, this, [this] { THUEDelayed->restart(); });
    connect(TTbSAT, &QSlider::valueChanged, this, [this] { TSATDelayed->restart(); });
    connect(TTbBRI, &QSlider::valueChanged, this, [this](int v) { TtbBRIOnchange(v); });
    connect(TTbCTR, &QSlider::valueChanged, this, [this] { TCTRDelayed->restart(); });
    connect(bGroupControlON, &QPushButton::clicked, this, [this] { tOnDelayed->restart(); });
    connect(bGroupControlOff, &QPushButton::clicked, this, [this] { tOffDelayed->restart(); });
    // The five alert and effect buttons share one wiring helper. Each click sends the helper's
    // JSON body through GroupPUTJson.
    wireAlertsAndEffects(this,
                         {bGroupAlertBreathe, bGroupAlertBreathe30, bGroupAlertNone,
                          bGroupEffectColorloop, bGroupEffectNone},
                         [this](const QString& body) { GroupPUTJson(body); });
    connect(TbPutBulbs, &QPushButton::clicked, this, [this] { TPutBulbsDelayed->restart(); });
    connect(TbDeleteGroup, &QPushButton::clicked, this, [this] { bDeleteGroupClick(); });
}

// Can run before the page exists, and then does nothing. Each bulb is matched by the Tbulb pointer
// stored under Qt::UserRole, so repeated calls add only bulbs not yet listed and never duplicate a
// row. Rows for bulbs no longer in FBridge->Bulbs are not removed.
void TGroup::fillBulbList() {
    if (!TlbBulbs) return;
    for (Tbulb* bulb : FBridge->Bulbs) {
        bool listed = false;
        for (int i = 0; i < TlbBulbs->count() && !listed; ++i)
            listed = TlbBulbs->item(i)->data(Qt::UserRole).value<QObject*>() == bulb;
        if (listed) continue;
        auto* item = new QListWidgetItem(bulb->Fname, TlbBulbs);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setData(Qt::UserRole, QVariant::fromValue<QObject*>(bulb));
    }
    // Every check follows the membership: a light that left the group is not
    // put back by the next "Save".
    for (int i = 0; i < TlbBulbs->count(); ++i) {
        QListWidgetItem* item = TlbBulbs->item(i);
        // qobject_cast yields null when the stored object is not a Tbulb, and such a row ends up
        // unchecked.
        const auto* bulb = qobject_cast<Tbulb*>(item->data(Qt::UserRole).value<QObject*>());
        // Membership is by bulb number. If GroupBulbs holds 3 and 5, the rows for bulbs numbered 3
        // and 5 are checked and every other row is cleared, even one the user had ticked.
        const bool member = bulb && GroupBulbs.contains(bulb->FBulbNum);
        item->setCheckState(member ? Qt::Checked : Qt::Unchecked);
    }
}

void TGroup::buildRow(QWidget* scrollContent) {
    // rows sit at the group's number; a bridge's huge number must not overflow the position
    const int y = int(std::min<qint64>(32LL * FGroupNum, QWIDGETSIZE_MAX - 32));
    TSetNameEdit = new QLineEdit(FName, scrollContent);
    TSetNameEdit->setObjectName(QStringLiteral("TSetNameEdit"));
    TSetNameEdit->setGeometry(8, y, 112, 22);
    TSetNameButton = button(scrollContent, QRect(128, y, 120, 22), QStringLiteral("Set name"),
                            QStringLiteral("TSetNameButton"));
    TOnButton = button(scrollContent, QRect(256, y, 120, 22), QStringLiteral("ON"),
                       QStringLiteral("TOnButton"));
    TOffButton = button(scrollContent, QRect(384, y, 120, 22), QStringLiteral("OFF"),
                        QStringLiteral("TOffButton"));
    // Children added to a parent that is already visible stay hidden until shown, so each row
    // widget is shown explicitly.
    for (QWidget* w : {static_cast<QWidget*>(TSetNameEdit), static_cast<QWidget*>(TSetNameButton),
                       static_cast<QWidget*>(TOnButton), static_cast<QWidget*>(TOffButton)})
        w->show();
    connect(TSetNameButton, &QPushButton::clicked, this, [this] { TSetNameDelayed->restart(); });
    connect(TOnButton, &QPushButton::clicked, this, [this] { tOnDelayed->restart(); });
    connect(TOffButton, &QPushButton::clicked, this, [this] { tOffDelayed->restart(); });
    // Refits the bridge's overview scroll box, if it exists, so its scrollable area grows to take
    // in the new row.
    if (FBridge->tGroupScrollbox) fit(FBridge->tGroupScrollbox);
}
