#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <string>

#include "bridge_api/bridgereply.h"
#include "bridge_api/pendingrequests.h"
#include "bridge_api/requestspacer.h"
#include "bridge_api/restbudget.h"
#include "bridge_api/worker.h"
#include "model/bridgeconfig.h"
#include "schedules/schedulecontrols.h"
#include "ui/huetreeviewitem.h"

class AppContext;
class CategoryPage;
class DeferredCommand;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class TBridgeEffectFirework;
class TBridgeEffectLighttrack;
class TGroup;
class TScene;
class TSchedule;
class TSensor;
class Tbulb;

// One loaded bridge: its configuration, its pages and tree items, and every
// light, group, schedule, scene and sensor it reported. Created once the bridge
// accepted our key; lives until the program ends.
class TBridge : public QObject, public TreeObject {
    Q_OBJECT
public:
    // The whole loading of a bridge from the datastore it returned; nullptr when
    // the text is no datastore (the authorisation check then loads nothing).
    static TBridge* Create(AppContext& context, const QString& _IP, const QString& _KEY,
                           const std::string& json, QObject* parent = nullptr);
    ~TBridge() override;

    AppContext& context() const { return m_context; }

    // Loaders; false with `error` set when the source could not be read at all.
    bool LoadBulbs(bool bNew, QString* error = nullptr);
    bool LoadGroups(QString* error = nullptr);
    bool LoadSchedules(QString* error = nullptr);
    bool LoadScenes(QString* error = nullptr);
    bool LoadSensors(bool bNew, QString* error = nullptr);
    void swupdateReturn();
    // Adds every light and group not yet offered to every picker that offers them.
    void FillCbCopyFromOnBulbs();
    void fillMusicLights();
    // A light's line in the music player's light list.
    QString musicLightText(const QString& lightName) const;

    // Starts a request with the bridge's spacing rule (idelay is applied only
    // when the previous request was planned less than 100 ms ago).
    Worker* DoWorker(const QString& sUrl, const QString& sMeth, const QString& sParams,
                     Worker::Handler nOnReturn, int idelay, QObject* owner = nullptr);
    // Starts a request after exactly `startDelay` ms, stamping the bridge's last
    // planned start when it lies later than the one held.
    Worker* DoWorkerAt(const QString& sUrl, const QString& sMeth, const QString& sParams,
                       Worker::Handler nOnReturn, int startDelay, QObject* owner = nullptr);
    // Snapshots of all lights' state.
    void bSaveBulbStateClick();
    void bLoadBulbStateClick();
    // The bridge's serial number: its MAC address without colons.
    QString serial() const;
    // Takes a deleted group out of the group list and of every picker offering it.
    void forgetGroup(TGroup* group);
    // Every request to the bridge passes its traffic budget.
    RestBudget& budget() { return *m_budget; }
    // Every picker offering `object` shows it by its new name.
    void renameInPickers(QObject* object, const QString& name);
    // A rename the bridge refused (`reply`): `edit` goes back to `heldName`, and
    // the bridge's error reaches the user and the log.
    void renameRefused(const QString& what, QLineEdit* edit, const QString& heldName,
                       const QString& reply);
    // "http://IP/api/KEY" followed by `path`.
    QString apiUrl(const QString& path = QString()) const;

    // Round trip of the bridge's recent replies (a moving average, ms; 0: none yet).
    void noteRoundTrip(int ms) {
        m_roundTripMs = m_roundTripMs == 0 ? ms : (3 * m_roundTripMs + ms) / 4;
    }
    int roundTripMs() const { return m_roundTripMs; }

    // TreeObject: the bridge's own page (settings, whitelist, searches).
    QWidget* objectPage() override;
    qint64 requestWaitingMs() const override { return waitingMs(this); }
    // How long the longest-waiting request of `owner` is past its planned start,
    // whether the traffic budget holds it or it is on its way; -1: none is late.
    qint64 waitingMs(const QObject* owner) const {
        return std::max(m_pending.longestWaitMs(owner), m_budget->longestWaitMs(owner));
    }

    // The bridge's requests not yet answered, by the object each reports to.
    const PendingRequests& pending() const { return m_pending; }
    // Notes a request just started for `owner` as outstanding; returns it.
    Worker* track(Worker* worker, const QObject* owner) {
        m_pending.track(worker, owner);
        return worker;
    }

    std::string FJSon;
    RequestSpacer lastthreadcreate;
    QList<Tbulb*> Bulbs;
    QList<TGroup*> Groups;
    QList<TSchedule*> Schedules;
    QList<TScene*> Scenes;
    QList<TSensor*> Sensors;
    struct {
        TBridgeEffectLighttrack* Lighttrack = nullptr;
        TBridgeEffectFirework* Firework = nullptr;
    } Effects;

    QString BridgeIP;
    QString BridgeKey;
    // The key of the bridge's entertainment stream, issued at pairing with
    // BridgeKey; empty for a bridge paired before it was asked for.
    QString ClientKey;
    QString F_Name;
    QString F_mac;
    bool F_dhcp = false;
    QString F_netmask;
    QString F_gateway;
    QString F_proxyaddress;
    int F_proxyport = 0;
    QString F_UTC;
    QString F_swversion;
    bool F_Linkbutton = false;
    bool F_portalservices = false;
    QStringList whitelistLines;  // "key :: name", from the configuration
    QStringList whitelistKeys;   // the key of each line

    // Pages: the bridge's own page and its six category pages.
    QPointer<QWidget> BridgeTabControl;
    CategoryPage* BridgeBulbsTabControl = nullptr;
    CategoryPage* BridgeGroupsTabControl = nullptr;
    CategoryPage* BridgeSchedulesTabControl = nullptr;
    CategoryPage* BridgeScenesTabControl = nullptr;
    CategoryPage* BridgeDevicesTabControl = nullptr;
    CategoryPage* BridgeEffectsTabControl = nullptr;

    THUETreeviewitem* bMainTreeItem = nullptr;
    THUETreeviewitem* bBulbsTreeItem = nullptr;
    THUETreeviewitem* bGroupsTreeItem = nullptr;
    THUETreeviewitem* bSchedulesTreeItem = nullptr;
    THUETreeviewitem* bSceneTreeItem = nullptr;
    THUETreeviewitem* bSensorsTreeItem = nullptr;
    THUETreeviewitem* bEffectsTreeItem = nullptr;

    // Content areas of the category pages, once built.
    QPointer<QScrollArea> tBulbScrollbox;
    QPointer<QWidget> tBulbScrollContent;
    QPointer<QScrollArea> tGroupScrollbox;
    QPointer<QWidget> tGroupScrollContent;
    QPointer<QScrollArea> tScheduleScrollbox;
    QPointer<QWidget> tScheduleScrollContent;
    QPushButton* bSaveBulbState = nullptr;
    QPushButton* bLoadBulbState = nullptr;
    QProgressBar* pbBulbState = nullptr;  // a snapshot being read or restored

    // The settings page, once built.
    QScrollArea* TBridgeOpsScrollbox = nullptr;
    QSpinBox* TBridgeOpsproxyportEdit = nullptr;
    QLineEdit* TBridgeOpsnameEdit = nullptr;
    QLineEdit* TBridgeOpsproxyaddressEdit = nullptr;
    QLineEdit* TBridgeOpsipaddressEdit = nullptr;
    QLineEdit* TBridgeOpsnetmaskEdit = nullptr;
    QLineEdit* TBridgeOpsgatewayEdit = nullptr;
    QCheckBox* TBridgeOpsdhcpCheckbox = nullptr;
    QCheckBox* TBridgeOpsportalservicesCheckbox = nullptr;
    QPushButton* TBridgeOpsSaveButton = nullptr;
    QPointer<QLabel> lblTraffic;  // the traffic budget's figures
    QListWidget* lbWhitelist = nullptr;
    QPushButton* bDeleteWhitelistItem = nullptr;
    QGroupBox* gbxSearch4Bulbs = nullptr;
    QPushButton* bSearch4Bulbs = nullptr;
    QProgressBar* pbSearch4Bulbs = nullptr;
    QGroupBox* gbxSearch4Sensors = nullptr;
    QPushButton* bSearch4Sensors = nullptr;
    QProgressBar* pbSearch4Sensors = nullptr;
    // A search starts 100 ms after its click and polls once a second.
    DeferredCommand* tDeleteWhitelistItem;
    DeferredCommand* tSearch4Bulbs;
    DeferredCommand* tSearch4bulbs2;
    DeferredCommand* tSearch4Sensors;
    DeferredCommand* tSearch4Sensors2;
    // The search buttons' state, kept while the page is not built.
    bool search4BulbsEnabled = true;
    bool search4SensorsEnabled = true;
    // The searches running (one at a time per bridge) and their polls so far.
    bool search4BulbsRunning = false;
    bool search4SensorsRunning = false;
    int search4BulbsPolls = 0;
    int search4SensorsPolls = 0;
    // A search stops after this many polls that found it still active (tests
    // lower it: polls to one bridge are at least 100 ms apart).
    static constexpr int kMaxSearchPolls = 180;
    int maxSearchPolls = kMaxSearchPolls;

    void TBridgeOpsSaveButtonClick();
    void BridgeConfigReturn(Worker* sender);
    void bDeleteWhitelistItemClick();
    void DeleteWhiteListItemDelayed();
    // `key`: the entry the request asked to delete.
    void DeleteWhiteListItemReturn(Worker* sender, const QString& key);
    void bSearch4BulbsClick();
    void bSearch4SensorsClick();

    // The new-group controls on the groups page, once built.
    QListWidget* TlbNewGroup = nullptr;
    QLineEdit* TNewGroupEdit = nullptr;
    QPushButton* TNewGroupButton = nullptr;
    QPushButton* bStoreScene = nullptr;
    DeferredCommand* TNewGroupDelayed;
    DeferredCommand* tStoreSceneDelayed;
    void bNewGroupButtonClick();
    void NewGrupDelayed();
    void NewGroupReturn(Worker* sender);
    void bStoreSceneClick();
    void StoreSceneDelayed();
    void StoreSceneReturn(Worker* sender);

    // The create-schedule form on the schedules page, once built.
    struct : ScheduleControls {
        QPushButton* bCreateSchedule = nullptr;
        DeferredCommand* tCreateSchedule = nullptr;
    } CreateScheduleControls;
    void bCreateScheduleOnClick();
    void CreateScheduleDelayed();
    void CreateScheduleReturn(Worker* sender);

    // Most members of one kind the program loads from a bridge.
    static constexpr int kMaxObjectsPerKind = 1000;

private:
    TBridge(AppContext& context, const QString& ip, const QString& key, QObject* parent);
    void load(const OrderedJson& datastore);
    void firmwareUpdate(OrderedJson& cfg);
    // Asks the bridge to clear its "updated" notice; tells the success once it has.
    void clearUpdateNotice(const QString& name);
    void readConfig(const OrderedJson& cfg);
    void createPagesAndTree();
    void buildSettingsPage(QWidget* page);
    void buildLightsPage(QWidget* page);
    void buildGroupsPage(QWidget* page);
    void buildSchedulesPage(QWidget* page);
    void buildCreateSchedule(QWidget* box);
    void fillSchedulePickers();
    // The search ended (or never started): its button and the other are usable again.
    void setSearch4BulbsEnabled(bool on);
    void setSearch4SensorsEnabled(bool on);
    void updateSearchButtons();
    // The steps of a search, for lights (true) or sensors (false).
    void searchClick(bool lights);
    void searchDelayed(bool lights);
    void searchReturn(bool lights, Worker* sender);
    void searchPoll(bool lights);
    void searchPollReturn(bool lights, Worker* sender);
    // The new-group list's checked lights, in list order.
    QList<Tbulb*> checkedNewGroupLights() const;
    // The Create and Store-as-scene controls: usable when idle and a light is checked.
    void setNewGroupBusy(bool busy);
    void updateNewGroupButtons();
    // Reads back an object the bridge just created and attaches it; false when it
    // could not be read (logged).
    bool readBackGroup(const QString& id);
    bool readBackScene(const QString& id);
    // GET of an object just created, at `path` below the bridge's API; nullopt
    // with `why` set when it cannot be read.
    std::optional<OrderedJson> readCreated(const QString& path, QString& why);
    BridgeConfig heldConfig() const;
    void holdConfig(const BridgeConfig& c);
    // The lights the bridge reports as new, and the datastore they are in.
    bool fetchNew(const QString& kind, QStringList& ids, OrderedJson& datastore, QString* error);
    // GET of `path` on a worker while the window keeps painting; nullopt when
    // no reply came in time, else the parsed reply (nullopt too when unreadable).
    std::optional<OrderedJson> fetchKeepingWindowPainted(const QString& path);
    void setSnapshotBusy(bool busy);
    void restoreStepDone();

    AppContext& m_context;
    const OrderedJson* m_datastore = nullptr;  // only while loading
    bool m_snapshotBusy = false;               // a snapshot is being saved or restored
    int m_restoreTotal = 0;                    // lights of the restore under way
    int m_restoreDone = 0;                     // of them, those whose reply came
    bool m_newGroupBusy = false;               // a group or scene is being created
    QString m_whitelistKeyToDelete;            // chosen by the click, sent by the timer

    int m_roundTripMs = 0;
    RestBudget* m_budget = nullptr;
    PendingRequests m_pending;
};
