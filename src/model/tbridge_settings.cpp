// The bridge page's configuration change and whitelist delete.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>

#include "bridge_api/deferredcommand.h"
#include "model/appcontext.h"
#include "model/tbridge.h"
#include "ui/dialogs.h"

namespace {
// Asked only when the selected key equals BridgeKey, the key this page itself sends its requests
// with.
const QString kOwnKeyQuestion = QStringLiteral(
    "This is the key Lumora itself uses on this bridge. Once it is deleted, the bridge refuses "
    "every request from Lumora until it is paired again with the link button.\n\n"
    "Delete it anyway?");
}  // namespace

// heldConfig and holdConfig copy the same eight fields in opposite directions. The address comes
// from BridgeIP, so a changed address also changes where later requests go.
BridgeConfig TBridge::heldConfig() const {
    BridgeConfig c;
    c.name = F_Name;
    c.ipaddress = BridgeIP;
    c.netmask = F_netmask;
    c.gateway = F_gateway;
    c.proxyaddress = F_proxyaddress;
    c.proxyport = F_proxyport;
    c.dhcp = F_dhcp;
    c.portalservices = F_portalservices;
    return c;
}

void TBridge::holdConfig(const BridgeConfig& c) {
    F_Name = c.name;
    BridgeIP = c.ipaddress;
    F_netmask = c.netmask;
    F_gateway = c.gateway;
    F_proxyaddress = c.proxyaddress;
    F_proxyport = c.proxyport;
    F_dhcp = c.dhcp;
    F_portalservices = c.portalservices;
}

// The button is disabled first so that a second click cannot send a second PUT. configChangeBody
// compares the edits with the held values, and an empty body means nothing differs. In that case
// the button is re-enabled and no request is sent; otherwise BridgeConfigReturn re-enables it.
void TBridge::TBridgeOpsSaveButtonClick() {
    TBridgeOpsSaveButton->setEnabled(false);
    BridgeConfig shown;
    shown.name = TBridgeOpsnameEdit->text();
    shown.ipaddress = TBridgeOpsipaddressEdit->text();
    shown.netmask = TBridgeOpsnetmaskEdit->text();
    shown.gateway = TBridgeOpsgatewayEdit->text();
    shown.proxyaddress = TBridgeOpsproxyaddressEdit->text();
    shown.proxyport = TBridgeOpsproxyportEdit->value();
    shown.dhcp = TBridgeOpsdhcpCheckbox->isChecked();
    shown.portalservices = TBridgeOpsportalservicesCheckbox->isChecked();
    const QString body = configChangeBody(shown, heldConfig());
    if (body.isEmpty()) {
        TBridgeOpsSaveButton->setEnabled(true);
        return;
    }
    DoWorker(
        apiUrl(QStringLiteral("/config")), QStringLiteral("PUT"), body,
        [this](Worker* w) { BridgeConfigReturn(w); }, 0);
}

// applyConfigReply edits a copy of the held values for each success it finds and returns log
// lines. The copy is then stored back. An unreadable reply is logged whole after those lines.
void TBridge::BridgeConfigReturn(Worker* sender) {
    const QString reply = sender->FResult;
    BridgeConfig held = heldConfig();
    bool readable = true;
    // Each change is logged with the bridge name as it stands then.
    for (const QString& line : applyConfigReply(reply, held, readable)) m_context.Add2Log(line);
    holdConfig(held);
    if (!readable) m_context.Add2Log(QStringLiteral("Exception in ") + reply);
    // The button is re-enabled whatever the reply held. It is null-checked because the page's
    // widgets may be gone by the time the reply arrives.
    if (TBridgeOpsSaveButton) TBridgeOpsSaveButton->setEnabled(true);
}

// An item must be both current and selected. Its key is read from Qt::UserRole, not from the shown
// text.
void TBridge::bDeleteWhitelistItemClick() {
    QListWidgetItem* line = lbWhitelist->currentItem();
    if (!line || !line->isSelected()) {
        m_context.dialogs().information(
            QStringLiteral("Please select the application to remove in the list first."));
        return;
    }
    const QString key = line->data(Qt::UserRole).toString();
    if (key == BridgeKey && !m_context.dialogs().yesNo(kOwnKeyQuestion)) return;
    // The key is kept in a member because the request is sent from the timer's slot, not from
    // here.
    m_whitelistKeyToDelete = key;
    tDeleteWhitelistItem->restart();
}

void TBridge::DeleteWhiteListItemDelayed() {
    tDeleteWhitelistItem->stop();
    // An empty key means there is nothing queued, for example when the timer fires again after the
    // key was cleared.
    if (m_whitelistKeyToDelete.isEmpty()) return;
    // A key from the bridge goes into the path as one segment, whatever it holds.
    const QString key = m_whitelistKeyToDelete;
    // QUrl::toPercentEncoding turns a space into %20 and a slash into %2F. So a key "a/b" becomes
    // "a%2Fb" and cannot add a path level.
    const QString url = apiUrl(QStringLiteral("/config/whitelist/")) +
                        QString::fromLatin1(QUrl::toPercentEncoding(key));
    // The key is captured by value because the member is cleared immediately afterwards. The start
    // delay keeps this request spaced from the bridge's other requests.
    DoWorker(
        url, QStringLiteral("DELETE"), QString(),
        [this, key](Worker* w) { DeleteWhiteListItemReturn(w, key); },
        lastthreadcreate.requestedDelay(RequestSpacer::kBridgeSpacingMs));
    m_whitelistKeyToDelete.clear();
}

void TBridge::DeleteWhiteListItemReturn(Worker* sender, const QString& key) {
    const WhitelistDeleteResult result = readWhitelistDelete(sender->FResult);
    for (const QString& line : result.log) m_context.Add2Log(line);
    if (result.removed) {
        // The bridge no longer lists it: neither does the page.
        for (int i = lbWhitelist ? lbWhitelist->count() - 1 : -1; i >= 0; --i)
            if (lbWhitelist->item(i)->data(Qt::UserRole).toString() == key)
                delete lbWhitelist->takeItem(i);
        // whitelistKeys and whitelistLines are kept index-aligned, so both lose the same index.
        for (qsizetype i = whitelistKeys.size() - 1; i >= 0; --i) {
            if (whitelistKeys[i] != key) continue;
            whitelistKeys.removeAt(i);
            whitelistLines.removeAt(i);
        }
    }
    if (result.portalOnly) m_context.dialogs().information(kWhitelistPortalLine);
}
