/*
 * Builds a bridge's model from the JSON of its whole datastore, and adds lights and sensors found
 * later. Create parses the text and, if it holds a config object, constructs the bridge. The
 * bridge's load() reads the config and whitelist, creates six category pages with their tree
 * items, then loads lights, groups, schedules, scenes and sensors before adding the effects.
 * During load the parse is reachable through m_datastore. Afterwards that pointer is cleared, and
 * new objects are found by fetching the /new lists and the whole datastore again. Workers started
 * through DoWorker are spaced by lastthreadcreate under the bridge's RestBudget.
 */
#include "model/tbridge.h"

#include <QTreeWidget>
#include <algorithm>

#include "bridge_api/deferredcommand.h"
#include "bridge_api/httpclient.h"
#include "effects/tbridgeeffectfirework.h"
#include "effects/tbridgeeffectlighttrack.h"
#include "model/appcontext.h"
#include "model/categorypage.h"
#include "model/jsonfields.h"
#include "model/tbulb.h"
#include "model/tgroup.h"
#include "model/tscene.h"
#include "model/tsensor.h"
#include "schedules/tschedule.h"
#include "ui/dialogs.h"
#include "ui/pagehost.h"

namespace {
QString text(const std::string& s) {
    // The explicit length keeps the whole string, embedded zero bytes included.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A member by its exact name (names from a bridge may hold dots).
const OrderedJson* memberNamed(const OrderedJson* object, const std::string& name) {
    // find takes the name whole, unlike jsonAt's dotted paths; a null or non-object input gives
    // null, so calls can be chained.
    if (!object || !object->is_object()) return nullptr;
    const auto it = object->find(name);
    return it == object->end() ? nullptr : &*it;
}

// The first member carrying an addressed error, as the bridge answers a
// request it refuses instead of the list asked for.
const OrderedJson* addressedError(const OrderedJson& source) {
    // Only object members are checked, and only a non-empty string at error.address counts.
    for (const auto& [name, member] : source.items()) {
        if (!member.is_object()) continue;
        const OrderedJson* address = jsonAt(member, "error.address");
        if (address && address->is_string() && !address->get<std::string>().empty()) return &member;
    }
    return nullptr;
}

// Members of a numbered collection in ascending number; names that are no
// number are reported through `skipped`.
QList<QPair<qint64, const OrderedJson*>> byNumber(const OrderedJson& collection,
                                                  QStringList& skipped) {
    QList<QPair<qint64, const OrderedJson*>> list;
    for (const auto& [name, member] : collection.items()) {
        const int n = memberNumber(name);
        if (n < 0) {
            skipped << text(name);
            continue;
        }
        list.append({n, &member});
    }
    // Sorted by number, not name: names 10, 2 and x give 2 then 10, with x in skipped; stable_sort
    // keeps document order for equal numbers. The pointers are valid only while collection lives.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return list;
}
}  // namespace

// The log callback holds context by reference, so the context must outlive the budget. Each
// DeferredCommand is parented to the bridge; searchDelayed runs after 100 ms and searchPoll after
// 1000 ms.
TBridge::TBridge(AppContext& context, const QString& ip, const QString& key, QObject* parent)
    : QObject(parent), BridgeIP(ip), BridgeKey(key), m_context(context) {
    m_budget = new RestBudget(
        ip, [&context](const QString& line) { context.Add2Log(line); }, this);
    // The spacer gets the budget before any worker can be started through it.
    lastthreadcreate.setBudget(m_budget);
    auto timer = [this](int ms, std::function<void()> fire) {
        return new DeferredCommand(ms, std::move(fire), this);
    };
    tDeleteWhitelistItem = timer(100, [this] { DeleteWhiteListItemDelayed(); });
    tSearch4Bulbs = timer(100, [this] { searchDelayed(true); });
    tSearch4bulbs2 = timer(1000, [this] { searchPoll(true); });
    tSearch4Sensors = timer(100, [this] { searchDelayed(false); });
    tSearch4Sensors2 = timer(1000, [this] { searchPoll(false); });
    TNewGroupDelayed = timer(100, [this] { NewGrupDelayed(); });
    tStoreSceneDelayed = timer(100, [this] { StoreSceneDelayed(); });
}

TBridge::~TBridge() = default;

// Returns null and creates nothing when the text is not a JSON object or lacks an object named
// config. load() reads from this local parse, which is why it clears m_datastore before returning.
TBridge* TBridge::Create(AppContext& context, const QString& _IP, const QString& _KEY,
                         const std::string& json, QObject* parent) {
    const auto doc = parseJson(json);
    if (!doc || !doc->is_object()) return nullptr;
    const auto cfg = doc->find("config");
    if (cfg == doc->end() || !cfg->is_object()) return nullptr;

    // lastthreadcreate starts 1000 days back (RequestSpacer's own start).
    auto* bridge = new TBridge(context, _IP, _KEY, parent);
    context.SetLoadingText(QStringLiteral("Loading bridge %1.").arg(bridge->BridgeIP));
    // The raw text is kept alongside the parsed objects.
    bridge->FJSon = json;
    bridge->load(*doc);
    return bridge;
}

// Order matters: readConfig sets F_Name, which titles the pages created next, and the objects are
// loaded once their pages exist.
void TBridge::load(const OrderedJson& datastore) {
    m_datastore = &datastore;
    // A copy of the config object, which Create has checked exists.
    OrderedJson cfg = datastore.at("config");
    firmwareUpdate(cfg);
    readConfig(cfg);
    createPagesAndTree();

    // Each loader stops on its own failure; what it created stays.
    QString error;
    // One error string is shared by the loaders; only the lights message appends it.
    if (!LoadBulbs(false, &error))
        m_context.Add2Log(QStringLiteral("Could not read lights.") + error);
    if (!LoadGroups(&error)) m_context.Add2Log(QStringLiteral("Could not read groups."));
    if (!LoadSchedules(&error)) m_context.Add2Log(QStringLiteral("Could not read schedules."));
    if (!LoadScenes(&error)) m_context.Add2Log(QStringLiteral("Could not read scenes."));
    if (!LoadSensors(false, &error)) m_context.Add2Log(QStringLiteral("Could not read sensors."));

    // The effects are created after every loader has run.
    Effects.Lighttrack = new TBridgeEffectLighttrack(this);
    Effects.Firework = new TBridgeEffectFirework(this);
    FillCbCopyFromOnBulbs();
    m_context.SetLoadingText(QStringLiteral("Loading bridge %1 done.").arg(F_Name));
    // Cleared so no later call reads the caller's parse after it is gone; a later LoadBulbs(false)
    // fetches /lights instead.
    m_datastore = nullptr;
}

void TBridge::readConfig(const OrderedJson& cfg) {
    // A value of the wrong type reads as its default; the rest still loads.
    auto field = [&cfg](auto read) {
        JsonFields one(cfg);
        return read(one);
    };
    F_Name = field([](JsonFields& j) { return j.text("name"); });
    // The budget is named as "name (IP)" as soon as the name is known.
    m_budget->setName(QStringLiteral("%1 (%2)").arg(F_Name, BridgeIP));
    F_mac = field([](JsonFields& j) { return j.text("mac"); });
    F_dhcp = field([](JsonFields& j) { return j.boolean("dhcp"); });
    F_netmask = field([](JsonFields& j) { return j.text("netmask"); });
    F_gateway = field([](JsonFields& j) { return j.text("gateway"); });
    F_proxyaddress = field([](JsonFields& j) { return j.text("proxyaddress"); });
    F_proxyport = field([](JsonFields& j) { return j.integer("proxyport"); });
    F_UTC = field([](JsonFields& j) { return j.text("UTC"); });
    m_context.SetLoadingText(QStringLiteral("Loading %1.").arg(F_Name));
    F_swversion = field([](JsonFields& j) { return j.text("swversion"); });
    F_Linkbutton = field([](JsonFields& j) { return j.boolean("linkbutton"); });
    F_portalservices = field([](JsonFields& j) { return j.boolean("portalservices"); });

    // The registered applications, "key :: name".
    const auto wl = cfg.find("whitelist");
    // A missing whitelist is not an error; one of the wrong type is logged with a shortened dump.
    if (wl == cfg.end()) return;
    if (!wl->is_object()) {
        m_context.Add2Log(QStringLiteral("Could not read current whitelisted apps"));
        m_context.Add2Log(QStringLiteral("JSI dump: ") + cutText(jsonText(*wl)));
        return;
    }
    for (const auto& [key, entry] : wl->items()) {
        if (whitelistLines.size() >= kMaxObjectsPerKind) break;
        const OrderedJson* name = entry.is_object() ? jsonAt(entry, "name") : nullptr;
        // An entry without a name is logged and skipped, and the rest are still read.
        if (!name) {
            m_context.Add2Log(QStringLiteral("Could not read current whitelisted apps"));
            m_context.Add2Log(QStringLiteral("JSI dump: ") + cutText(jsonText(entry)));
            continue;
        }
        // Keys and lines are appended together, so index i of whitelistKeys belongs to line i; the
        // line reuses the cut key.
        whitelistKeys << cutText(text(key));
        whitelistLines << whitelistKeys.last() + QStringLiteral(" :: ") + cutText(jsonText(*name));
    }
}

void TBridge::createPagesAndTree() {
    PageHost& host = m_context.pages();
    // Each page is titled with the bridge's name plus a suffix, and shows the bridge's pending
    // request time through waitingMs.
    auto category = [&](const QString& suffix, CategoryPage::Builder build) {
        auto* page = new CategoryPage(host, F_Name + suffix, std::move(build), this);
        // The bridge's own requests (snapshots, new groups and schedules) show there.
        page->setWaiting([this] { return waitingMs(this); });
        return page;
    };
    BridgeBulbsTabControl =
        category(QStringLiteral(" [Lights]"), [this](QWidget* p) { buildLightsPage(p); });
    BridgeGroupsTabControl =
        category(QStringLiteral(" [Groups]"), [this](QWidget* p) { buildGroupsPage(p); });
    BridgeSchedulesTabControl =
        category(QStringLiteral(" [Schedules]"), [this](QWidget* p) { buildSchedulesPage(p); });
    // These three pages get no builder.
    BridgeScenesTabControl = category(QStringLiteral(" [Scenes]"), nullptr);
    BridgeDevicesTabControl = category(QStringLiteral(" [Sensors/Devices]"), nullptr);
    BridgeEffectsTabControl = category(QStringLiteral(" [Effects]"), nullptr);

    QTreeWidget* tree = host.tree();
    // Repaints are held off while the seven items are added, then enabled once.
    tree->setUpdatesEnabled(false);
    bMainTreeItem = new THUETreeviewitem(F_Name, this);
    auto child = [this](const QString& title, QObject* page) {
        auto* item = new THUETreeviewitem(title, page);
        bMainTreeItem->addChild(item);
        return item;
    };
    bBulbsTreeItem = child(QStringLiteral("Lights"), BridgeBulbsTabControl);
    bGroupsTreeItem = child(QStringLiteral("Groups"), BridgeGroupsTabControl);
    bSchedulesTreeItem = child(QStringLiteral("Schedules"), BridgeSchedulesTabControl);
    bSceneTreeItem = child(QStringLiteral("Scenes"), BridgeScenesTabControl);
    bSensorsTreeItem = child(QStringLiteral("Sensors/Devices"), BridgeDevicesTabControl);
    bEffectsTreeItem = child(QStringLiteral("Effects"), BridgeEffectsTabControl);
    tree->addTopLevelItem(bMainTreeItem);
    bMainTreeItem->setExpanded(true);
    // The root and every category item start expanded.
    for (int i = 0; i < bMainTreeItem->childCount(); ++i)
        bMainTreeItem->child(i)->setExpanded(true);
    tree->setUpdatesEnabled(true);
}

QString TBridge::apiUrl(const QString& path) const {
    return QStringLiteral("http://%1/api/%2").arg(BridgeIP, BridgeKey) + path;
}

Worker* TBridge::DoWorker(const QString& sUrl, const QString& sMeth, const QString& sParams,
                          Worker::Handler nOnReturn, int idelay, QObject* owner) {
    // Without an owner the worker reports to the bridge, and track() ties it to the same object.
    QObject* reportsTo = owner ? owner : this;
    return track(startSpacedWorker(lastthreadcreate, RequestSpacer::Owner::Bridge, sUrl, sMeth,
                                   sParams, idelay, reportsTo, std::move(nOnReturn)),
                 reportsTo);
}

// Two requests: /<kind>/new gives the ids of the last search, then the whole datastore gives their
// objects. It fails, setting error if given, when either reply failed or is not a JSON object; ids
// may already be filled when the second fails, and datastore is then untouched.
bool TBridge::fetchNew(const QString& kind, QStringList& ids, OrderedJson& datastore,
                       QString* error) {
    HttpClient& http = m_context.http();
    const HttpResponse reply = http.get(apiUrl(QStringLiteral("/%1/new").arg(kind)).toStdString());
    const auto found = reply.ok ? parseJson(reply.body) : std::nullopt;
    if (!found || !found->is_object()) {
        if (error)
            *error = reply.ok ? QStringLiteral(" The reply is not readable.") : text(reply.error);
        return false;
    }
    for (const auto& [name, value] : found->items()) {
        // The lastscan member is skipped; every other name is taken as an id, up to the cap.
        if (name == "lastscan") continue;
        if (ids.size() >= kMaxObjectsPerKind) break;
        ids << text(name);
    }
    const HttpResponse all = http.get(apiUrl().toStdString());
    auto parsed = all.ok ? parseJson(all.body) : std::nullopt;
    if (!parsed || !parsed->is_object()) {
        if (error)
            *error = all.ok ? QStringLiteral(" The reply is not readable.") : text(all.error);
        return false;
    }
    datastore = std::move(*parsed);
    return true;
}

// With bNew, adds the lights listed by fetchNew and re-enables the search either way. Otherwise
// reads each light from the datastore or, after load, from /lights, adding only numbers not yet in
// Bulbs. A refusal is shown in a dialog and counts as success.
bool TBridge::LoadBulbs(bool bNew, QString* error) {
    OrderedJson fresh;
    QStringList newIds;
    if (bNew && !fetchNew(QStringLiteral("lights"), newIds, fresh, error)) {
        setSearch4BulbsEnabled(true);
        return false;
    }
    m_context.SetLoadingText(QStringLiteral("Loading lights."));
    // A light with unreadable fields is still added after a log line; its number comes from its
    // key, not its object.
    auto attach = [this](const OrderedJson& jso, int number) {
        auto* bulb = new Tbulb(jso, this);
        if (bulb->readFault) m_context.Add2Log(QStringLiteral("Light contains invalid JSON."));
        bulb->FBulbNum = number;
        bulb->SetBridge(this);
        Bulbs.append(bulb);
    };

    if (bNew) {
        for (const QString& id : newIds) {
            const int n = memberNumber(id.toStdString());
            // memberNamed passes null through, so a missing lights member and a missing id both
            // give null.
            const OrderedJson* jso = memberNamed(memberNamed(&fresh, "lights"), id.toStdString());
            if (n < 0 || !jso || !jso->is_object()) {
                m_context.Add2Log(QStringLiteral("Skipped non-integer type at ") + id +
                                  QStringLiteral(" ") +
                                  (n < 0 ? QStringLiteral("not an integer")
                                         : QStringLiteral("the bridge does not list it")));
                continue;
            }
            m_context.Add2Log(QStringLiteral("Found new bulb with id: %1.").arg(id));
            attach(*jso, n);
        }
        setSearch4BulbsEnabled(true);
        // Returns true even when every id was skipped.
        return true;
    }

    // While the bridge loads, its datastore is at hand; a reload later reads
    // the bridge's light list afresh.
    OrderedJson current;
    // Null once load() is over, since m_datastore is null; the /lights reply is then the light
    // list itself.
    const OrderedJson* source = memberNamed(m_datastore, "lights");
    if (!m_datastore) {
        const HttpResponse reply =
            m_context.http().get(apiUrl(QStringLiteral("/lights")).toStdString());
        auto parsed = reply.ok ? parseJson(reply.body) : std::nullopt;
        if (!parsed) {
            if (error)
                *error = reply.ok ? QStringLiteral(" The reply is not readable.")
                                  : QLatin1Char(' ') + text(reply.error);
            return false;
        }
        current = std::move(*parsed);
        source = &current;
    }
    if (!source || !source->is_object()) {
        if (error) *error = QStringLiteral(" The datastore holds no light list.");
        return false;
    }
    // A refused request comes back as members holding an error; its description is shown and no
    // light is added.
    if (const OrderedJson* refused = addressedError(*source)) {
        const OrderedJson* d = jsonAt(*refused, "error.description");
        m_context.dialogs().information(d ? jsonText(*d) : QString());
        return true;
    }
    // A linear search of Bulbs for each member keeps numbers unique across reloads.
    auto loaded = [this](int number) {
        return std::any_of(Bulbs.cbegin(), Bulbs.cend(),
                           [number](const Tbulb* b) { return b->FBulbNum == number; });
    };
    // The cap counts members visited in document order, skipped ones included; with a cap of 3,
    // only the first three members are examined.
    const int n = static_cast<int>(std::min<std::size_t>(source->size(), kMaxObjectsPerKind));
    int p = 0;
    for (const auto& [name, member] : source->items()) {
        if (p >= n) {
            m_context.Add2Log(QStringLiteral("Skipped the lights beyond the first %1.").arg(n));
            break;
        }
        ++p;
        m_context.SetLoadingText(QStringLiteral("Loading lights [%1/%2].").arg(p).arg(n));
        const int number = memberNumber(name);
        if (number < 0 || !member.is_object()) {
            m_context.Add2Log(QStringLiteral("Skipped non-integer type at ") + text(name) +
                              (number < 0 ? QStringLiteral(" not an integer")
                                          : QStringLiteral(" not a light object")));
            continue;
        }
        // A light is loaded once; a reload adds only the ones not yet known.
        if (loaded(number)) continue;
        attach(member, number);
    }
    return true;
}

// Group 0 is always requested over HTTP and appended first; the numbered groups then come from
// m_datastore, which load() sets, in ascending number.
bool TBridge::LoadGroups(QString* error) {
    m_context.SetLoadingText(QStringLiteral("Loading groups."));
    // Group 0, the group of all lights, is not listed: read it on its own.
    const HttpResponse reply =
        m_context.http().get(apiUrl(QStringLiteral("/groups/0")).toStdString());
    m_context.SetLoadingText(QStringLiteral("Loading group 0."));
    // A failed or unreadable reply ends the load before any group is added.
    auto group0 = reply.ok ? parseJson(reply.body) : std::nullopt;
    if (!group0) {
        if (error)
            *error = reply.ok ? QStringLiteral("group 0 is not readable") : text(reply.error);
        return false;
    }
    auto attach = [this](const OrderedJson& jso, int number) {
        auto* group = new TGroup(jso, this);
        group->FGroupNum = number;
        group->SetBridge(this);
        Groups.append(group);
    };
    attach(*group0, 0);

    const auto source = m_datastore->find("groups");
    if (source == m_datastore->end() || !source->is_object()) {
        if (error) *error = QStringLiteral("the datastore holds no group list");
        return false;
    }
    QStringList skipped;
    auto list = byNumber(*source, skipped);
    for (const QString& name : skipped)
        m_context.Add2Log(QStringLiteral("Skipped non-integer type at ") + name);
    // The cap is applied after sorting, so it keeps the lowest numbers: with a cap of 2, groups
    // 10, 2 and 11 keep 2 and 10.
    if (list.size() > kMaxObjectsPerKind) list.resize(kMaxObjectsPerKind);
    const int n = static_cast<int>(list.size());
    for (int p = 0; p < n; ++p) {
        m_context.SetLoadingText(QStringLiteral("Loading group [%1/%2].").arg(p + 1).arg(n));
        attach(*list[p].second, static_cast<int>(list[p].first));
    }
    return true;
}

bool TBridge::LoadSchedules(QString* error) {
    m_context.SetLoadingText(QStringLiteral("Loading schedules."));
    const auto source = m_datastore->find("schedules");
    if (source == m_datastore->end() || !source->is_object()) {
        if (error) *error = QStringLiteral("the datastore holds no schedule list");
        return false;
    }
    QStringList skipped;
    auto list = byNumber(*source, skipped);
    for (const QString& name : skipped)
        m_context.Add2Log(QStringLiteral("Skipped non-integer type at ") + name);
    if (list.size() > kMaxObjectsPerKind) list.resize(kMaxObjectsPerKind);
    const int n = static_cast<int>(list.size());
    Schedules.reserve(n);
    for (int p = 0; p < n; ++p) {
        m_context.SetLoadingText(QStringLiteral("Loading schedule [%1/%2].").arg(p + 1).arg(n));
        auto* schedule = new TSchedule(*list[p].second, this);
        // The number comes from the list key, and byNumber's order leaves Schedules in ascending
        // number.
        schedule->Fschedulenum = list[p].first;
        schedule->SetBridge(this);
        Schedules.append(schedule);
    }
    return true;
}

bool TBridge::LoadScenes(QString* error) {
    m_context.SetLoadingText(QStringLiteral("Loading scenes."));
    const auto source = m_datastore->find("scenes");
    if (source == m_datastore->end() || !source->is_object()) {
        if (error) *error = QStringLiteral("the datastore holds no scene list");
        return false;
    }
    // Scenes are keyed by id, not number, so they are taken in document order up to the cap.
    const int n = static_cast<int>(std::min<std::size_t>(source->size(), kMaxObjectsPerKind));
    int p = 0;
    for (const auto& [name, member] : source->items()) {
        if (p >= n) break;
        ++p;
        m_context.SetLoadingText(QStringLiteral("Loading scene [%1/%2].").arg(p).arg(n));
        auto* scene = new TScene(member, this);
        // A scene is named by its key in the list; its object rarely repeats it.
        if (scene->Fid.isEmpty()) scene->Fid = text(name).left(JsonFields::kMaxText);
        scene->SetBridge(this);
        Scenes.append(scene);
    }
    return true;
}

// Builds the id list first, then adds one sensor per id. With bNew, the ids and objects come from
// fetchNew's fresh datastore; otherwise the ids are the keys of the datastore's sensor list,
// skipping lastscan, after the same refusal check as lights.
bool TBridge::LoadSensors(bool bNew, QString* error) {
    OrderedJson fresh;
    QStringList ids;
    const OrderedJson* all = m_datastore;
    if (bNew) {
        if (!fetchNew(QStringLiteral("sensors"), ids, fresh, error)) {
            setSearch4SensorsEnabled(true);
            return false;
        }
        all = &fresh;
    }
    m_context.SetLoadingText(QStringLiteral("Loading sensors."));
    const OrderedJson* sensors = memberNamed(all, "sensors");
    // For new sensors the list is not checked; if fresh holds none, sensors stays null and each id
    // is logged as skipped.
    if (!bNew) {
        if (!sensors || !sensors->is_object()) {
            if (error) *error = QStringLiteral("the datastore holds no sensor list");
            return false;
        }
        if (const OrderedJson* refused = addressedError(*sensors)) {
            const OrderedJson* d = jsonAt(*refused, "error.description");
            m_context.dialogs().information(d ? jsonText(*d) : QString());
            return true;
        }
        for (const auto& [name, value] : sensors->items()) {
            if (name == "lastscan") continue;
            if (ids.size() >= kMaxObjectsPerKind) break;
            ids << text(name);
        }
    }
    const int n = static_cast<int>(ids.size());
    for (int p = 0; p < n; ++p) {
        const QString& id = ids[p];
        // Progress text is shown only on the initial load.
        if (!bNew)
            m_context.SetLoadingText(QStringLiteral("Loading sensor [%1/%2].").arg(p + 1).arg(n));
        const int number = memberNumber(id.toStdString());
        const OrderedJson* jso = memberNamed(sensors, id.toStdString());
        if (number < 0 || !jso || !jso->is_object()) {
            m_context.Add2Log(QStringLiteral("Skipped non-integer type at ") + id +
                              (number < 0 ? QStringLiteral(" not an integer")
                                          : QStringLiteral(" not a sensor object")));
            continue;
        }
        if (bNew) m_context.Add2Log(QStringLiteral("Found new sensor with id: %1.").arg(id));
        auto* sensor = new TSensor(*jso, this);
        Sensors.append(sensor);
        sensor->FSensorNum = number;
        sensor->SetBridge(this);
    }
    // Re-enabled after a successful load as well as after a failed fetch.
    setSearch4SensorsEnabled(true);
    return true;
}
