// Discovery, pairing and the authorisation check, driven from the Home tab and
// the start-up sequence. Everything here runs on the GUI thread with the shared
// synchronous client `http`.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <future>

#include "app/mainform.h"
#include "bridge_api/bridgereply.h"
#include "discovery/bridgeaddress.h"
#include "discovery/bridgeregistry.h"
#include "discovery/discoveryservicereply.h"
#include "discovery/mdnsquery.h"
#include "discovery/pairingfile.h"
#include "discovery/ssdpsearch.h"
#include "discovery/udptarget.h"
#include "model/appcontext.h"
#include "model/tbridge.h"
#include "ui/dialogs.h"
#include "ui/huetreeviewitem.h"
#include "ui/pagehost.h"

namespace {
// Shown by btnConnectClick when the address field is empty or holds no valid bridge address.
const QString kInvalidAddress =
    QStringLiteral("Please enter a valid IP address or select a bridge from the list.");

// Decodes with the explicit length, so a reply body is taken whole even if it holds a zero byte.
QString text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Compares case-insensitively, so an address reported twice with different letter case is listed
// once; -1 when absent.
int findEntry(const QListWidget* list, const QString& address) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(address, Qt::CaseInsensitive) == 0) return i;
    return -1;
}
}  // namespace

bool TMainForm::addBridgeAddress(const QString& address) {
    // An address already listed adds nothing and returns false; once the list has been sorted,
    // each new entry keeps it sorted.
    if (findEntry(lbBridges, address) >= 0) return false;
    lbBridges->addItem(address);
    if (m_bridgesSorted) lbBridges->sortItems(Qt::AscendingOrder);
    return true;
}

void TMainForm::PrepBridgeConnect() {
    // Starts the list afresh from the discovery service, raising the read timeout to 30000 for
    // this one request and setting it back to the usual 1000.
    lbBridges->clear();
    http.setReadTimeout(30000);
    const HttpResponse reply = http.get(m_options.discoveryUrl.toStdString());
    http.setReadTimeout(1000);
    if (!reply.ok) return;  // nothing for the user; the list stays unsorted
    const auto parsed = DiscoveryServiceReply::parse(QByteArray::fromStdString(reply.body));
    if (!parsed.ok) return;
    for (const QString& address : parsed.addresses) addBridgeAddress(address);
    // From here on the flag stays set, so addBridgeAddress keeps later additions sorted as well.
    m_bridgesSorted = true;
    lbBridges->sortItems(Qt::AscendingOrder);
}

void TMainForm::FindUDPBridges() {
    // A target that does not parse skips its search.
    const auto ssdpTarget = UdpTarget::parse(m_options.ssdpTarget);
    const auto mdnsTarget = UdpTarget::parse(m_options.mdnsTarget);
    // Both searches mostly wait; run the mDNS query beside the SSDP one.
    std::future<MdnsQuery::Result> mdns;
    if (mdnsTarget)
        mdns = std::async(std::launch::async, [t = *mdnsTarget] {
            // As long as the SSDP wait, so the query adds nothing to it.
            return MdnsQuery::run(t, SsdpSearch::ReceiveTimeoutMs);
        });

    if (ssdpTarget) {
        const SsdpSearch::Result ssdp = SsdpSearch::run(*ssdpTarget);
        for (const QString& line : ssdp.logLines) Add2Log(line);
        for (const QString& address : SsdpSearch::bridgeAddresses(ssdp.datagrams))
            addBridgeAddress(address);
    }
    // get() blocks until the mDNS query ends; addresses it shares with SSDP or the discovery
    // service are dropped by addBridgeAddress.
    if (mdns.valid())
        for (const QString& address : mdns.get().addresses()) addBridgeAddress(address);
}

void TMainForm::bBridgesArroundClick() {
    // The discovery service clears the list and fills it first; the local searches then add only
    // what it did not report.
    PrepBridgeConnect();
    FindUDPBridges();
}

void TMainForm::lbBridgesClick() {
    // Copies the current entry into the address field; nothing happens on an empty list or with no
    // current item.
    if (lbBridges->count() > 0 && lbBridges->currentItem())
        eIP->setText(lbBridges->currentItem()->text());
}

// Reads the bridge's configuration with the given key and turns its mac field into the serial by
// removing the colons, e.g. 00:11:22:33:44:55 becomes 001122334455.
QString TMainForm::serialOf(const QString& address, const QString& key, bool* refused) {
    if (refused) *refused = false;
    const HttpResponse reply =
        http.get(QStringLiteral("http://%1/api/%2/config").arg(address, key).toStdString());
    // No answer, no JSON object or no string mac all give an empty result with *refused left
    // false, so callers can tell a silent bridge from a refused reply.
    if (!reply.ok) return {};
    const auto doc = parseJson(reply.body);
    if (!doc || !doc->is_object()) return {};
    const auto mac = doc->find("mac");
    if (mac == doc->end() || !mac->is_string()) return {};
    const QString serial = text(mac->get<std::string>()).remove(QLatin1Char(':'));
    // The serial becomes a registry section name: only a bridge id of the
    // documented shape may, or one reply could make the registry unreadable.
    if (!BridgeRegistry::isBridgeId(serial)) {
        if (refused) *refused = true;
        Add2Log(QStringLiteral("Ignoring the bridge at %1: its serial number \"%2\" is not a "
                               "bridge id.")
                    .arg(address,
                         serial.size() > 40 ? serial.left(40) + QStringLiteral("...") : serial));
        return {};
    }
    return serial;
}

void TMainForm::btnConnectClick() {
    // Disabled for the whole attempt; each way out below enables it again.
    btnConnect->setEnabled(false);
    const QString address = eIP->text().trimmed();
    // Only a host name or IPv4 address with an optional port goes into a URL.
    if (address.isEmpty() || !isValidBridgeAddress(address)) {
        dialogs().information(kInvalidAddress);
        btnConnect->setEnabled(true);
        return;
    }
    dialogs().information(
        QStringLiteral("Press the link button on the HUE bridge, then click OK."));

    // The pairing request asks the bridge for a user name and an entertainment client key, waiting
    // up to 2000 for its answer.
    http.setReadTimeout(2000);
    const HttpResponse reply =
        http.post(QStringLiteral("http://%1/api/").arg(address).toStdString(),
                  R"({"devicetype":"Windows Lumora","generateclientkey":true})");
    // A bridge answers pairing with a JSON array of result objects; anything else ends the attempt
    // with the transport error or an unreadable-reply message.
    const auto doc = reply.ok ? parseJson(reply.body) : std::nullopt;
    if (!doc || !doc->is_array()) {
        const QString why =
            reply.ok ? QStringLiteral("the bridge's reply is not readable") : text(reply.error);
        const QString message = QStringLiteral("Error connecting to your bridge: %1.").arg(why);
        Add2Log(message);
        dialogs().information(message);
        btnConnect->setEnabled(true);
        return;
    }

    // Each element is handled on its own: an error shows its description, a success with a
    // non-empty user name pairs, and anything else is passed over, so one reply can pair more than
    // once.
    for (const auto& element : *doc) {
        if (!element.is_object()) continue;
        // Any error refuses the pairing, also one with an empty address (the
        // link-button error of most bridges).
        if (element.contains("error")) {
            const OrderedJson* d = jsonAt(element, "error.description");
            dialogs().information(
                QStringLiteral("Error: %1.").arg(d ? jsonText(*d) : QStringLiteral("unknown")));
            continue;
        }
        const OrderedJson* user = jsonAt(element, "success.username");
        if (!user || !user->is_string() || user->get<std::string>().empty()) continue;
        const QString userName = jsonText(*user);
        // The secret of the bridge's entertainment stream; older bridges issue none.
        const OrderedJson* key = jsonAt(element, "success.clientkey");
        QString clientKey = key && key->is_string() ? jsonText(*key) : QString();
        // An invalid key is logged and dropped, but the pairing still goes ahead without
        // streaming.
        if (!clientKey.isEmpty() && !BridgeRegistry::isClientKey(clientKey)) {
            Add2Log(QStringLiteral("The bridge at %1 issued a client key that is not 32 "
                                   "hexadecimal digits; streaming to it is not possible.")
                        .arg(address));
            clientKey.clear();
        }

        // The record is written to the pairing file first; a negative count means the write
        // failed, which is logged but does not stop the pairing.
        PairingFile pairing;
        pairing.load(ProgramFolder);
        QString error;
        const int n = pairing.addRecord({address, userName, clientKey}, &error);
        if (n < 0) Add2Log(QStringLiteral("Could not write the pairing file: %1").arg(error));
        // Keep the issued user name with the bridge, so every later start-up uses it.
        rememberBridge(address, userName, clientKey);
        // The new user name is used at once to load the bridge into the tree.
        InitializeBridge(address, userName, n);
        dialogs().information(QStringLiteral("Connected to bridge succeeded: %1.").arg(userName));
    }
    // Also after a reply that held nothing we could use.
    btnConnect->setEnabled(true);
}

void TMainForm::rememberBridge(const QString& address, const QString& userName,
                               const QString& clientKey) {
    // The registry is keyed by serial number, so without one from the bridge nothing is
    // remembered; a registry that will not load is reported once and left unwritten.
    const QString serial = serialOf(address, userName);
    if (serial.isEmpty()) return;
    BridgeRegistry registry;
    if (const QString e = registry.load(ProgramFolder); !e.isEmpty()) {
        tellFileError(e);
        return;
    }
    registry.setLastIp(serial, address);
    registry.setPairing(serial, userName, clientKey);
    if (const QString e = registry.save(); !e.isEmpty())
        Add2Log(QStringLiteral("Could not write the bridge registry: %1").arg(e));
}

void TMainForm::tellFileError(const QString& error) {
    // Deduplicates by exact text for the whole run, so a file read again and again logs its
    // failure only once.
    if (m_toldFileErrors.contains(error)) return;
    m_toldFileErrors.append(error);
    Add2Log(error);
}

// Carries the pairing file's records into the registry under each bridge's serial; nothing happens
// when there is no pairing file.
void TMainForm::convertPairingFile() {
    PairingFile pairing;
    const QString pairingError = pairing.load(ProgramFolder);
    if (!pairing.exists()) return;
    if (!pairingError.isEmpty()) {
        // Unreadable: kept as it is for the user to look at, never rewritten.
        tellFileError(pairingError);
        return;
    }
    BridgeRegistry registry;
    if (const QString e = registry.load(ProgramFolder); !e.isEmpty()) {
        tellFileError(e);
        return;  // the pairing file stays for the next start-up
    }
    // Each record whose bridge answers is carried over; the others stay in the
    // pairing file for the next start-up.
    QList<PairingRecord> kept;
    for (const PairingRecord& record : pairing.records()) {
        const QString address = record.ip.trimmed();
        // An empty or invalid address is neither carried over nor kept, so it leaves the pairing
        // file.
        if (address.isEmpty() || !isValidBridgeAddress(address)) continue;
        bool refused = false;
        const QString serial = serialOf(address, record.hash, &refused);
        if (refused) continue;  // answered, but no bridge: nothing to keep it for
        if (serial.isEmpty()) {
            kept.append(record);
            Add2Log(QStringLiteral("Pairing record for %1 kept for the next start-up: the bridge "
                                   "did not answer.")
                        .arg(address));
            continue;
        }
        registry.setLastIp(serial, address);
        // A record without a hash only updates the bridge's last address.
        if (!record.hash.isEmpty()) registry.setPairing(serial, record.hash, record.clientKey);
    }
    // If the registry cannot be written, the pairing file is left as it was, so no record is lost.
    if (const QString e = registry.save(); !e.isEmpty()) {
        Add2Log(QStringLiteral("Could not write the bridge registry: %1").arg(e));
        return;
    }
    // Only the records whose bridge did not answer remain in the pairing file.
    if (const QString e = pairing.keepOnly(kept); !e.isEmpty())
        Add2Log(QStringLiteral("Could not write the pairing file: %1").arg(e));
}

// Checks each remembered bridge at its last address and, where it is not found, looks for it among
// the listed addresses; the serial number in a bridge's description.xml is what identifies it.
void TMainForm::startupMerge() {
    BridgeRegistry registry;
    if (const QString e = registry.load(ProgramFolder); !e.isEmpty()) {
        tellFileError(e);
        return;
    }
    bool searched = false;
    auto fetchDescription = [this](const QString& address) -> std::string {
        // An invalid address yields an empty body, which can hold no marker.
        if (!isValidBridgeAddress(address)) return {};
        const HttpResponse r =
            http.get(QStringLiteral("http://%1/description.xml").arg(address).toStdString());
        return r.ok ? r.body : std::string();
    };
    for (const QString& serial : registry.serials()) {
        const QString last = registry.lastIp(serial).trimmed();
        // Without a start-up key no bridge is checked at all.
        if (last.isEmpty() || StartupKey.trimmed().isEmpty()) continue;
        const std::string marker =
            QStringLiteral("<serialNumber>%1</serialNumber>").arg(serial).toStdString();
        // Found at its last address: it is listed and the registry stays as it is.
        if (fetchDescription(last).find(marker) != std::string::npos) {
            Add2Log(QStringLiteral("Bridge with serial number %1 found on ip address %2.")
                        .arg(serial, last));
            addBridgeAddress(last);
            continue;
        }
        Add2Log(QStringLiteral("Bridge with serial number %1 is not found on ip address %2")
                    .arg(serial, last));
        // The stale address is taken off the list before any search.
        if (const int old = findEntry(lbBridges, last); old >= 0) delete lbBridges->takeItem(old);
        // The local search runs at most once per merge, for the first bridge not found at its last
        // address.
        if (!searched) {
            FindUDPBridges();
            searched = true;
        }
        QStringList entries;
        // A snapshot of the list's texts is probed, one description request each; every match is
        // saved as the last address, so with several matches the one listed last stays.
        for (int i = 0; i < lbBridges->count(); ++i) entries << lbBridges->item(i)->text();
        for (const QString& entry : entries) {
            if (fetchDescription(entry).find(marker) == std::string::npos) continue;
            Add2Log(QStringLiteral("Bridge with serial number %1 is found on IP: %2")
                        .arg(serial, entry));
            registry.setLastIp(serial, entry);
            if (const QString e = registry.save(); !e.isEmpty())
                Add2Log(QStringLiteral("Could not write the bridge registry: %1").arg(e));
        }
    }
}

QString TMainForm::keyFor(const QString& address) const {
    BridgeRegistry registry;
    // Falls back to the start-up key when the registry cannot be read; otherwise the registry
    // chooses, with the start-up key as its default.
    if (!registry.load(ProgramFolder).isEmpty()) return StartupKey;
    return registry.keyForAddress(address, StartupKey);
}

void TMainForm::InitializeBridge(const QString& ip, const QString& key, int bridgeCount) {
    Q_UNUSED(bridgeCount)
    const QString address = ip.trimmed();
    // An empty address or key, or an address not valid for a URL, returns without a log line.
    if (address.isEmpty() || key.trimmed().isEmpty() || !isValidBridgeAddress(address)) return;
    const HttpResponse reply =
        http.get(QStringLiteral("http://%1/api/%2").arg(address, key).toStdString());
    // A failure with status 0 means no HTTP answer came at all; a failed answer with a status gets
    // a not-loaded entry instead.
    if (!reply.ok && reply.status == 0) {
        // No answer at all: nothing to show in the tree, but the log says why.
        Add2Log(QStringLiteral("The bridge on IP: %1 did not answer: %2.")
                    .arg(address, text(reply.error)));
        return;
    }
    if (!reply.ok) {
        showNotLoaded(address, key, text(reply.error));
        return;
    }
    // Matched case-insensitively anywhere in the body; such a bridge is logged but not listed.
    if (text(reply.body).toLower().contains(QLatin1String("unauthorized user"))) {
        Add2Log(QStringLiteral("Not authorized to use bridge on IP: ") + ip +
                QStringLiteral(" please reconnect using the Home tab."));
        return;
    }
    if (!createBridge(address, key, reply.body)) {
        showNotLoaded(address, key, QStringLiteral("its reply is not a readable datastore"));
        return;
    }
    Add2Log(QStringLiteral("Connected to bridge on IP: ") + ip + QStringLiteral("."));
}

// Adds a top-level tree item titled with the address and greyed with the palette's disabled text
// colour, whose page shows the reason and a retry button.
void TMainForm::showNotLoaded(const QString& address, const QString& key, const QString& why) {
    const QString message =
        QStringLiteral("The bridge on IP: %1 answered, but could not be loaded: %2.")
            .arg(address, why);
    Add2Log(message);
    const QString title = QStringLiteral("%1 (not loaded)").arg(address);
    QWidget* page = m_pages->newPage(title);
    auto* note = new QLabel(message, page);
    note->setObjectName(QStringLiteral("lNotLoaded"));
    note->setWordWrap(true);
    note->setGeometry(8, 8, 560, 40);
    auto* retry = new QPushButton(QStringLiteral("Try again"), page);
    retry->setObjectName(QStringLiteral("bNotLoadedRetry"));
    retry->setGeometry(8, 56, 120, 22);
    THUETreeviewitem* item = m_pages->addTreeItem(nullptr, title, page);
    item->setToolTip(0, message);
    item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
    // Address and key are copied into the lambda, since removeObject frees the page holding the
    // button; a retry that fails again builds a fresh entry.
    connect(retry, &QPushButton::clicked, this, [this, retry, item, page, address, key] {
        retry->setEnabled(false);  // the item goes now, the page once events run
        m_pages->removeObject(item, page);
        InitializeBridge(address, key, -1);
    });
}

bool TMainForm::createBridge(const QString& address, const QString& key,
                             const std::string& datastore) {
    // A reply that is no datastore loads nothing.
    TBridge* bridge = TBridge::Create(*m_context, address, key, datastore, this);
    // Only a bridge that TBridge::Create accepts is added; a false return lets InitializeBridge
    // show it as not loaded.
    if (!bridge) return false;
    BridgeRegistry registry;
    // The client key comes from the registry only when it loads; any problem it reports is logged,
    // and the bridge is added either way.
    if (registry.load(ProgramFolder).isEmpty()) {
        QString problem;
        bridge->ClientKey = registry.clientKeyFor(address, key, &problem);
        if (!problem.isEmpty()) Add2Log(problem);
    }
    // From here on bridges() includes it, and the main window's destructor deletes it.
    m_context->addBridge(bridge);
    return true;
}
