// The bridge's own page and its category pages, built when first shown.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>

#include "effects/tbridgeeffectfirework.h"
#include "effects/tbridgeeffectlighttrack.h"
#include "model/appcontext.h"
#include "model/categorypage.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "model/tgroup.h"
#include "schedules/tschedule.h"
#include "ui/dialogs.h"
#include "ui/pagehost.h"

using namespace pagekit;

// BridgeTabControl is a QPointer, so it reads null once the page widget is destroyed. The next
// call then builds a fresh page.
QWidget* TBridge::objectPage() {
    if (!BridgeTabControl) {
        BridgeTabControl = m_context.pages().newPage(F_Name);
        buildSettingsPage(BridgeTabControl);
    }
    return BridgeTabControl;
}

// Each control is filled from the configuration fields as they are at build time. Nothing here
// refreshes them later.
void TBridge::buildSettingsPage(QWidget* page) {
    TBridgeOpsScrollbox =
        scrollBox(page, QRect(8, 8, 344, 240), QStringLiteral("TBridgeOpsScrollbox"));
    QWidget* box = content(TBridgeOpsScrollbox);
    // Twelve rows 32 pixels apart; an input sits 8 pixels right of its label.
    auto row = [box](int i, const QString& text, QWidget* control) {
        QLabel* l = label(box, 8, 32 * i + 8, text);
        if (control) control->move(l->geometry().right() + 9, 32 * i + 8);
        return l;
    };
    auto edit = [box](const QString& name, const QString& value) {
        auto* e = new QLineEdit(value, box);
        e->setObjectName(name);
        e->resize(180, 22);
        return e;
    };
    auto check = [box](const QString& name, bool value) {
        auto* c = new QCheckBox(box);
        c->setObjectName(name);
        c->setChecked(value);
        c->adjustSize();
        return c;
    };
    TBridgeOpsnameEdit = edit(QStringLiteral("TBridgeOpsnameEdit"), F_Name);
    TBridgeOpsdhcpCheckbox = check(QStringLiteral("TBridgeOpsdhcpCheckbox"), F_dhcp);
    TBridgeOpsipaddressEdit = edit(QStringLiteral("TBridgeOpsipaddressEdit"), BridgeIP);
    TBridgeOpsnetmaskEdit = edit(QStringLiteral("TBridgeOpsnetmaskEdit"), F_netmask);
    TBridgeOpsgatewayEdit = edit(QStringLiteral("TBridgeOpsgatewayEdit"), F_gateway);
    TBridgeOpsproxyaddressEdit = edit(QStringLiteral("TBridgeOpsproxyaddressEdit"), F_proxyaddress);
    TBridgeOpsproxyportEdit = new QSpinBox(box);
    TBridgeOpsproxyportEdit->setObjectName(QStringLiteral("TBridgeOpsproxyportEdit"));
    TBridgeOpsproxyportEdit->setRange(0, 65535);
    // The clamp keeps a stored port within the spin box's range before it is shown.
    TBridgeOpsproxyportEdit->setValue(std::clamp(F_proxyport, 0, 65535));
    TBridgeOpsproxyportEdit->resize(90, 22);
    TBridgeOpsportalservicesCheckbox =
        check(QStringLiteral("TBridgeOpsportalservicesCheckbox"), F_portalservices);

    row(0, QStringLiteral("Name:"), TBridgeOpsnameEdit);
    row(1, QStringLiteral("MAC: %1").arg(F_mac), nullptr);
    row(2, QStringLiteral("DHCP:"), TBridgeOpsdhcpCheckbox);
    row(3, QStringLiteral("IP Address:"), TBridgeOpsipaddressEdit);
    row(4, QStringLiteral("Netmask:"), TBridgeOpsnetmaskEdit);
    row(5, QStringLiteral("Gateway:"), TBridgeOpsgatewayEdit);
    row(6, QStringLiteral("Proxyaddress:"), TBridgeOpsproxyaddressEdit);
    row(7, QStringLiteral("Proxyport:"), TBridgeOpsproxyportEdit);
    row(8, QStringLiteral("UTC: %1").arg(F_UTC), nullptr);
    row(9, QStringLiteral("Software version: %1").arg(F_swversion), nullptr);
    row(10, QStringLiteral("Linkbutton: %1").arg(F_Linkbutton ? "true" : "false"), nullptr);
    row(11, QStringLiteral("Portalservices:"), TBridgeOpsportalservicesCheckbox);
    // Row 11 sits at y 360, so the Save button at y 392 falls just below the last row.
    TBridgeOpsSaveButton = button(box, QRect(0, 392, 100, 22), QStringLiteral("Save"),
                                  QStringLiteral("TBridgeOpsSaveButton"));
    fit(TBridgeOpsScrollbox);

    lbWhitelist = new QListWidget(page);
    lbWhitelist->setObjectName(QStringLiteral("lbWhitelist"));
    // wide enough for a 40-character key with its device name and this program's mark
    lbWhitelist->setGeometry(8, 256, 480, 128);
    // QStringList::value returns an empty string past its end. A line without a matching key
    // therefore carries empty data.
    for (qsizetype i = 0; i < whitelistLines.size(); ++i) {
        auto* line = new QListWidgetItem(whitelistLines[i], lbWhitelist);
        // The key is stored as item data, so it never has to be parsed back out of the line's
        // text, which may gain the "(this program)" suffix.
        line->setData(Qt::UserRole, whitelistKeys.value(i));
        if (whitelistKeys.value(i) != BridgeKey) continue;
        // Deleting this one locks the program out of the bridge.
        line->setText(line->text() + QStringLiteral("   (this program)"));
        QFont bold = line->font();
        bold.setBold(true);
        line->setFont(bold);
        line->setToolTip(QStringLiteral("The key Lumora uses on this bridge."));
    }
    bDeleteWhitelistItem = button(page, QRect(496, 256, 80, 22), QStringLiteral("Delete"),
                                  QStringLiteral("bDeleteWhitelistItem"));

    // The child names are built from `name` with the prefixes gbx, b and pb, for example
    // "bSearch4Bulbs", and match the member fields. The second box at y 97 starts 8 pixels below
    // the first box's 81-pixel height.
    auto searchBox = [page](int y, const QString& title, const QString& name, QPushButton*& b,
                            QProgressBar*& bar) {
        auto* g = new QGroupBox(title, page);
        g->setObjectName(QStringLiteral("gbx") + name);
        g->setGeometry(360, y, 225, 81);
        b = button(g, QRect(8, 16, 209, 22), title, QStringLiteral("b") + name);
        bar = new QProgressBar(g);
        bar->setObjectName(QStringLiteral("pb") + name);
        bar->setGeometry(8, 40, 209, 28);
        bar->setRange(0, 120);
        bar->setValue(0);
        bar->setTextVisible(false);
        return g;
    };
    gbxSearch4Bulbs = searchBox(8, QStringLiteral("Search for lights"),
                                QStringLiteral("Search4Bulbs"), bSearch4Bulbs, pbSearch4Bulbs);
    gbxSearch4Sensors =
        searchBox(97, QStringLiteral("Search for sensors"), QStringLiteral("Search4Sensors"),
                  bSearch4Sensors, pbSearch4Sensors);
    // This applies the kept search4BulbsEnabled and search4SensorsEnabled states to the freshly
    // built buttons.
    updateSearchButtons();
    // What the traffic budget lets through, and whether the bridge is left alone.
    lblTraffic = new QLabel(page);
    lblTraffic->setObjectName(QStringLiteral("lblTraffic"));
    lblTraffic->setGeometry(8, 392, 577, 20);
    // lblTraffic is a QPointer, so the check skips a destroyed label. Because the label is the
    // connection's context, the connection ends when the label goes.
    auto show = [this] {
        if (lblTraffic)
            lblTraffic->setText(QStringLiteral("Requests: ") +
                                RestBudget::statusText(m_budget->status()));
    };
    show();
    connect(m_budget, &RestBudget::statusChanged, lblTraffic, show);

    connect(TBridgeOpsSaveButton, &QPushButton::clicked, this,
            [this] { TBridgeOpsSaveButtonClick(); });
    connect(bDeleteWhitelistItem, &QPushButton::clicked, this,
            [this] { bDeleteWhitelistItemClick(); });
    connect(bSearch4Bulbs, &QPushButton::clicked, this, [this] { bSearch4BulbsClick(); });
    connect(bSearch4Sensors, &QPushButton::clicked, this, [this] { bSearch4SensorsClick(); });
}

void TBridge::buildLightsPage(QWidget* page) {
    tBulbScrollbox = scrollBox(page, QRect(8, 8, 570, 490), QStringLiteral("tBulbScrollbox"), true);
    tBulbScrollContent = content(tBulbScrollbox);
    bSaveBulbState =
        button(tBulbScrollContent, QRect(8, 8, 160, 22),
               QStringLiteral("Save current state to file"), QStringLiteral("bSaveBulbState"));
    bLoadBulbState =
        button(tBulbScrollContent, QRect(178, 8, 160, 22), QStringLiteral("Load state from file"),
               QStringLiteral("bLoadBulbState"));
    pbBulbState = new QProgressBar(tBulbScrollContent);
    pbBulbState->setObjectName(QStringLiteral("pbBulbState"));
    pbBulbState->setGeometry(348, 8, 210, 22);
    pbBulbState->setFormat(QStringLiteral("Restored %v of %m lights"));
    pbBulbState->hide();
    // Each light builds its own row into the scroll content before fit sizes it.
    for (Tbulb* bulb : Bulbs) bulb->buildRow(tBulbScrollContent);
    fit(tBulbScrollbox);
    connect(bSaveBulbState, &QPushButton::clicked, this, [this] { bSaveBulbStateClick(); });
    connect(bLoadBulbState, &QPushButton::clicked, this, [this] { bLoadBulbStateClick(); });
}

void TBridge::buildGroupsPage(QWidget* page) {
    TlbNewGroup = new QListWidget(page);
    TlbNewGroup->setObjectName(QStringLiteral("TlbNewGroup"));
    TlbNewGroup->setGeometry(8, 8, 256, 104);
    TNewGroupEdit = new QLineEdit(QStringLiteral("New group"), page);
    TNewGroupEdit->setObjectName(QStringLiteral("TNewGroupEdit"));
    TNewGroupEdit->setGeometry(272, 8, 160, 22);
    TNewGroupButton = button(page, QRect(440, 8, 80, 22), QStringLiteral("Create"),
                             QStringLiteral("TNewGroupButton"));
    bStoreScene = button(page, QRect(440, 34, 120, 22), QStringLiteral("Store as scene"),
                         QStringLiteral("bStoreScene"));
    tGroupScrollbox =
        scrollBox(page, QRect(8, 122, 570, 376), QStringLiteral("tGroupScrollbox"), true);
    tGroupScrollContent = content(tGroupScrollbox);
    for (TGroup* group : Groups) group->buildRow(tGroupScrollContent);
    fit(tGroupScrollbox);
    // TlbNewGroup now exists, so this pass also lists every light in it, unchecked. The next call
    // then starts both buttons disabled.
    FillCbCopyFromOnBulbs();
    updateNewGroupButtons();
    // itemChanged fires when a check box is toggled, so the buttons follow the selection.
    connect(TlbNewGroup, &QListWidget::itemChanged, this, [this] { updateNewGroupButtons(); });
    connect(TNewGroupButton, &QPushButton::clicked, this, [this] { bNewGroupButtonClick(); });
    connect(bStoreScene, &QPushButton::clicked, this, [this] { bStoreSceneClick(); });
}

void TBridge::buildSchedulesPage(QWidget* page) {
    tScheduleScrollbox =
        scrollBox(page, QRect(8, 8, 570, 490), QStringLiteral("tScheduleScrollbox"), true);
    tScheduleScrollContent = content(tScheduleScrollbox);
    buildCreateSchedule(tScheduleScrollContent);
    fit(tScheduleScrollbox);
}

// Any std::exception thrown by one of the steps ends the pass and shows its text. Lists filled
// before the throw keep their new items.
void TBridge::FillCbCopyFromOnBulbs() {
    // Every list keeps its items and gains what it lacks.
    try {
        for (Tbulb* bulb : Bulbs) bulb->fillCopyFrom();
        fillSchedulePickers();
        fillMusicLights();
        if (Effects.Lighttrack) Effects.Lighttrack->fillOrderLists();
        if (Effects.Firework) Effects.Firework->fillPickers();
        if (TlbNewGroup) {
            // A light is matched by the object in each row's UserRole data, not by name. A refill
            // therefore keeps existing rows and their checks, and adds only the missing lights.
            for (Tbulb* bulb : Bulbs) {
                bool listed = false;
                for (int i = 0; i < TlbNewGroup->count() && !listed; ++i)
                    listed = TlbNewGroup->item(i)->data(Qt::UserRole).value<QObject*>() == bulb;
                if (listed) continue;
                auto* item = new QListWidgetItem(bulb->Fname, TlbNewGroup);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
                item->setData(Qt::UserRole, QVariant::fromValue<QObject*>(bulb));
            }
        }
    } catch (const std::exception& e) {
        m_context.dialogs().information(QStringLiteral("Error putting copy to/copy from values.") +
                                        QString::fromLocal8Bit(e.what()));
    }
}

// Only the list entry and the picker rows are removed here. The TGroup object itself is not
// deleted by this method.
void TBridge::forgetGroup(TGroup* group) {
    Groups.removeAll(group);
    // Every picker carries its object in the item data; the group leaves each one.
    QObject* gone = group;
    QWidget* root = m_context.pages().tabs();
    for (QComboBox* box : root->findChildren<QComboBox*>()) {
        // Walking from the end keeps the indices still to be visited valid after a removal.
        for (int i = box->count() - 1; i >= 0; --i)
            if (box->itemData(i).value<QObject*>() == gone) box->removeItem(i);
    }
    for (QListWidget* list : root->findChildren<QListWidget*>()) {
        for (int i = list->count() - 1; i >= 0; --i)
            if (list->item(i)->data(Qt::UserRole).value<QObject*>() == gone)
                delete list->takeItem(i);
    }
}

void TBridge::renameInPickers(QObject* object, const QString& name) {
    // The music list may lie outside the tabs, so it is added to the search explicitly when
    // missing.
    QListWidget* music = m_context.musicLightList();
    auto textIn = [&](const QObject* picker) {
        // Rows in the music list show the bridge too. A light renamed "Desk" on a bridge named
        // "Hall" reads "Desk [Hall]" there and "Desk" everywhere else.
        return picker == music ? musicLightText(name) : name;
    };
    QList<QComboBox*> boxes = m_context.pages().tabs()->findChildren<QComboBox*>();
    QList<QListWidget*> lists = m_context.pages().tabs()->findChildren<QListWidget*>();
    if (music && !lists.contains(music)) lists << music;
    for (QComboBox* box : boxes)
        for (int i = 0; i < box->count(); ++i)
            if (box->itemData(i).value<QObject*>() == object) box->setItemText(i, textIn(box));
    for (QListWidget* list : lists)
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).value<QObject*>() == object)
                list->item(i)->setText(textIn(list));
}

void TBridge::renameRefused(const QString& what, QLineEdit* edit, const QString& heldName,
                            const QString& reply) {
    // The edit is restored before the dialog opens. Only the first error in the reply is shown.
    if (edit) edit->setText(heldName);
    const QList<ReplyError> errors = replyErrors(reply);
    const QString why = errors.isEmpty() ? QStringLiteral("its reply is not readable.")
                                         : errors.first().description;
    const QString message = QStringLiteral("The bridge did not rename %1: %2").arg(what, why);
    m_context.Add2Log(message);
    m_context.dialogs().information(message);
}

QString TBridge::musicLightText(const QString& lightName) const {
    // For example, light "Lamp" on bridge "Office" gives "Lamp [Office]".
    return QStringLiteral("%1 [%2]").arg(lightName, F_Name);
}

// The music player's light list: one "%s [%s]" line (light, bridge) per light not yet listed.
void TBridge::fillMusicLights() {
    // Nothing happens when the player offers no list. Each row carries its Tbulb as UserRole data,
    // which renameInPickers and later refills use to find it.
    QListWidget* list = m_context.musicLightList();
    if (!list) return;
    for (Tbulb* bulb : Bulbs) {
        bool listed = false;
        for (int i = 0; i < list->count() && !listed; ++i)
            listed = list->item(i)->data(Qt::UserRole).value<QObject*>() == bulb;
        if (listed) continue;
        auto* item = new QListWidgetItem(musicLightText(bulb->Fname), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(Qt::UserRole, QVariant::fromValue<QObject*>(bulb));
    }
}
