/*
 * Holds one light of a bridge and sends its commands through that bridge's workers. Buttons and
 * sliders do not send at once: they restart one of eight deferred commands, and each command's
 * handler stops itself, checks the model and issues one request. Replies come back to
 * bulbStateReturn, SetNameReturn or BulbReloadReturn, which update the state fields, the sliders,
 * the tree icon and the log. Music states bypass the deferred commands; delayed ones wait on their
 * own timers and are dropped in bulk by raising a generation counter.
 */
#include "model/tbulb.h"

#include <QElapsedTimer>
#include <QTimer>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include "bridge_api/sleepx.h"
#include "bridge_api/worker.h"
#include "effects/tbulbeffecthsb.h"
#include "model/appcontext.h"
#include "model/jsonfields.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "model/tfbulbmanuals.h"
#include "ui/pagehost.h"
#include "ui/texts.h"

namespace {
// Icon indices by model id: on, off.
struct IconRow {
    // Model ids matched against the light's model; on and off are indices into the page host's
    // image list.
    QStringList models;
    int on;
    int off;
};
// Built on the first call as a function-local static and shared by every later call.
const QList<IconRow>& iconTable() {
    static const QList<IconRow> table = {
        {{QStringLiteral("LCT001"), QStringLiteral("LCT007")}, 1, 0},
        {{QStringLiteral("LCT002"), QStringLiteral("LCT003")}, 11, 10},
        {{QStringLiteral("LST001"), QStringLiteral("LST002")}, 23, 22},
        {{QStringLiteral("LLC006"), QStringLiteral("LLC010")}, 21, 20},
        {{QStringLiteral("LLC007"), QStringLiteral("LLC011"), QStringLiteral("LLC012")}, 19, 18},
    };
    return table;
}

// Up to six significant digits, e.g. 0.31234567 becomes "0.312346".
QString general(double v) {
    return QString::number(v, 'g', 6);
}
}  // namespace

// A failed field read only sets readFault; the light is still built. FStreamable is true only when
// the renderer path exists and holds a boolean true, and a missing path or any other type leaves
// it false.
Tbulb::Tbulb(const OrderedJson& JSO, QObject* parent) : QObject(parent) {
    readFault = !readLightFields(JSO, *this);
    const OrderedJson* renderer = jsonAt(JSO, "capabilities.streaming.renderer");
    FStreamable = renderer && renderer->is_boolean() && renderer->get<bool>();
    // Every deferred command waits 100 ms, calls the given member through its pointer, and is
    // created with this light as its parent.
    auto timer = [this](void (Tbulb::*handler)()) {
        return new DeferredCommand(
            100, [this, handler] { (this->*handler)(); }, this);
    };
    TSetNameDelayed = timer(&Tbulb::SetNameDelayed);
    TBulbReloadDelayed = timer(&Tbulb::BulbReloadDelayed);
    tOnDelayed = timer(&Tbulb::OnDelayed);
    tOffDelayed = timer(&Tbulb::OffDelayed);
    THUEDelayed = timer(&Tbulb::bulbHUEDelayed);
    TSATDelayed = timer(&Tbulb::bulbSATDelayed);
    TBRIDelayed = timer(&Tbulb::bulbBRIDelayed);
    TCTRDelayed = timer(&Tbulb::bulbCTRDelayed);
}

// QPointer::data() is null once the window has been destroyed, and deleting null does nothing.
Tbulb::~Tbulb() {
    delete FManualWindow.data();
}

// Must run before anything that reads FBridge. The number of lights the bridge holds at this call
// becomes the row index that places the overview row in buildRow. The row is built only when the
// overview's scroll content already exists.
void Tbulb::SetBridge(TBridge* Val) {
    FBridge = Val;
    m_rowIndex = static_cast<int>(Val->Bulbs.size());
    blBulbTreeItem = Val->context().pages().addTreeItem(Val->bBulbsTreeItem, Fname, this);
    SetTreeImage();
    if (Val->tBulbScrollContent) buildRow(Val->tBulbScrollContent);
    FHSBEffect = new TBulbEffectHSB(this);
}

// E.g. FBulbNum 3 gives the path "/lights/3", which the bridge turns into a full address.
QString Tbulb::lightUrl() const {
    return FBridge->apiUrl(QStringLiteral("/lights/%1").arg(FBulbNum));
}

QString Tbulb::stateUrl() const {
    return FBridge->apiUrl(QStringLiteral("/lights/%1/state").arg(FBulbNum));
}

void Tbulb::log(const QString& text) const {
    FBridge->context().Add2Log(text);
}

// A null nOnReturn leaves the handler empty and the reply goes nowhere; otherwise it is routed to
// that member of this light.
Worker* Tbulb::DoWorker(const QString& sUrl, const QString& sMeth, int idelay,
                        void (Tbulb::*nOnReturn)(Worker*), const QString& sParams) {
    Worker::Handler handler;
    if (nOnReturn) handler = [this, nOnReturn](Worker* w) { (this->*nOnReturn)(w); };
    return FBridge->DoWorker(sUrl, sMeth, sParams, std::move(handler), idelay, this);
}

// With a delay, the state is counted in m_heldMusic and its timer captures the current generation;
// when it fires after cancelHeldMusicStates it returns without touching the count, which was
// already reset. Otherwise it re-enters with delay 0 and is sent at once.
void Tbulb::sendMusicState(const QString& body, int delayMs) {
    if (!FBridge) return;
    if (delayMs > 0) {
        // Held here rather than given to the worker: the bridge's spacing drops a
        // request's own delay when the bridge is idle, and the light would change early.
        ++m_heldMusic;
        QTimer::singleShot(delayMs, Qt::PreciseTimer, this,
                           [this, body, generation = m_musicGeneration] {
                               if (generation != m_musicGeneration) return;
                               --m_heldMusic;
                               sendMusicState(body, 0);
                           });
        return;
    }
    // The reply can arrive after the bridge is gone, so the handler checks a guarded pointer
    // rather than FBridge.
    QPointer<TBridge> bridge(FBridge);
    // the reply is not looked at; its round trip keeps the bridge's latency figure
    FBridge->DoWorker(
        QStringLiteral("http://%1/api/%2/lights/%3/state")
            .arg(FBridge->BridgeIP, FBridge->BridgeKey, QString::number(FBulbNum)),
        QStringLiteral("PUT"), body,
        [bridge](Worker* w) {
            // Only round trips from 0 to 4999 ms are recorded; a negative figure or 5000 and above
            // is ignored.
            if (bridge && w->FRoundTripMs >= 0 && w->FRoundTripMs < 5000)
                bridge->noteRoundTrip(w->FRoundTripMs);
        },
        0, this);
}

// Raising the generation makes every pending timer's lambda return early; as none of them will
// decrement the count any more, it is set to zero here.
void Tbulb::cancelHeldMusicStates() {
    ++m_musicGeneration;
    m_heldMusic = 0;
}

// 0 while no bridge is attached.
int Tbulb::bridgeRoundTripMs() const {
    return FBridge ? FBridge->roundTripMs() : 0;
}

// The bridge's request spacer decides how long this request waits, from its spacing constant.
int Tbulb::spacingDelay() const {
    return FBridge->lastthreadcreate.requestedDelay(RequestSpacer::kBridgeSpacingMs);
}

// The first row listing the model wins, e.g. "LST002" gives 23 when on and 22 when off; an unknown
// model gives -1.
int Tbulb::treeImageIndex(const QString& modelId, bool on) {
    for (const IconRow& row : iconTable())
        if (IndexOfText(modelId, row.models) >= 0) return on ? row.on : row.off;
    return -1;
}

bool Tbulb::hasFixedColorTemperature(const QString& modelId) {
    return modelId == QLatin1String("LLC012") || modelId == QLatin1String("LST001");
}

// Does nothing before the tree item exists; an index of -1 or past the end of the image list
// leaves the current icon.
void Tbulb::SetTreeImage() {
    if (!blBulbTreeItem) return;
    const int index = treeImageIndex(Fmodelid, FState_on);
    const QList<QIcon>& images = FBridge->context().pages().images();
    if (index >= 0 && index < images.size()) blBulbTreeItem->setIcon(0, images[index]);
}

qint64 Tbulb::requestWaitingMs() const {
    return FBridge->waitingMs(this);
}

// Selecting the light schedules a re-read of its state from the bridge.
void Tbulb::selectedInTree() {
    TBulbReloadDelayed->startIfStopped();
}

// Deferred commands.

void Tbulb::SetNameDelayed() {
    TSetNameDelayed->stop();
    // The row's edit is held by a QPointer, so once it is gone the stored name is sent again;
    // jsonQuoted turns it into a JSON string.
    const QString name = TSetNameEdit ? TSetNameEdit->text() : Fname;
    DoWorker(lightUrl(), QStringLiteral("PUT"), spacingDelay(), &Tbulb::SetNameReturn,
             QStringLiteral("{\"name\":%1}").arg(jsonQuoted(name)));
}

void Tbulb::BulbReloadDelayed() {
    TBulbReloadDelayed->stop();
    DoWorker(lightUrl(), QStringLiteral("GET"), spacingDelay(), &Tbulb::BulbReloadReturn,
             QString());
}

void Tbulb::OnDelayed() {
    tOnDelayed->stop();
    // Nothing is sent when the model already holds the light as on; OffDelayed mirrors this for
    // off.
    if (FState_on) return;
    DoWorker(stateUrl(), QStringLiteral("PUT"), spacingDelay(), &Tbulb::bulbStateReturn,
             onBody(true));
}

void Tbulb::OffDelayed() {
    tOffDelayed->stop();
    if (!FState_on) return;
    DoWorker(stateUrl(), QStringLiteral("PUT"), spacingDelay(), &Tbulb::bulbStateReturn,
             onBody(false));
}

void Tbulb::bulbHUEDelayed() {
    THUEDelayed->stop();
    // Hue and saturation are sent only while the model says on and the slider exists; e.g. hue
    // slider 100 sends hue 18200.
    if (!FState_on || !TTbHUE) return;
    DoWorker(stateUrl(), QStringLiteral("PUT"), 0, &Tbulb::bulbStateReturn,
             QStringLiteral("{\"hue\":%1}").arg(TTbHUE->value() * 182));
}

void Tbulb::bulbSATDelayed() {
    TSATDelayed->stop();
    if (!FState_on || !TTbSAT) return;
    DoWorker(stateUrl(), QStringLiteral("PUT"), spacingDelay(), &Tbulb::bulbStateReturn,
             QStringLiteral("{\"sat\":%1}").arg(TTbSAT->value()));
}

void Tbulb::bulbBRIDelayed() {
    TBRIDelayed->stop();
    if (!TTbBRI) return;
    // -1 is the slider's off end, which TtbBRIOnchange handles by switching off. An unchanged
    // level on a light that is on sends nothing.
    const int v = TTbBRI->value();
    // A light that is off is switched on with the level, whatever level it had.
    if (v == -1 || (v == FState_bri && FState_on)) return;
    // The model is updated as soon as the request is issued, without waiting for the reply.
    if (FState_on) {
        DoWorker(stateUrl(), QStringLiteral("PUT"), 0, &Tbulb::bulbStateReturn,
                 QStringLiteral("{\"bri\":%1}").arg(v));
        FState_bri = v;
    } else {
        DoWorker(stateUrl(), QStringLiteral("PUT"), 0, &Tbulb::bulbStateReturn,
                 QStringLiteral("{\"on\":true,\"bri\":%1}").arg(v));
        FState_on = true;
    }
}

void Tbulb::bulbCTRDelayed() {
    TCTRDelayed->stop();
    if (!FState_on || !TTbCTR) return;
    DoWorker(stateUrl(), QStringLiteral("PUT"), 0, &Tbulb::bulbStateReturn,
             QStringLiteral("{\"ct\":%1}").arg(TTbCTR->value()));
}

void Tbulb::TtbBRIOnchange(int value) {
    // The slider moved to its off end: schedule the off command instead of a brightness command.
    if (value == -1) {
        tOffDelayed->restart();
        SleepX(100);
    } else {
        TBRIDelayed->restart();
    }
}

// Sends any state body unchanged, e.g. the alert and effect bodies from the page's buttons.
void Tbulb::BulbPUTJson(const QString& _JSON) {
    DoWorker(stateUrl(), QStringLiteral("PUT"), 0, &Tbulb::bulbStateReturn, _JSON);
}

// Replies.

void Tbulb::setBrightnessSlider(int value) {
    if (!TTbBRI) return;
    // Blocking valueChanged keeps this move from restarting the brightness command and sending the
    // value straight back.
    const QSignalBlocker quiet(TTbBRI);
    TTbBRI->setValue(value);
}

// The reply is an array of objects. Each "success" object maps addresses such as
// "/lights/3/state/bri" to values, and IndexOfText picks the case by the address's position in
// keys; unknown addresses are ignored. Any malformed part throws, the whole reply is logged as an
// exception and the tree icon is not refreshed, while fields set before the throw keep their new
// values.
void Tbulb::bulbStateReturn(Worker* sender) {
    const QString reply = sender->FResult;
    const QString n = QString::number(FBulbNum);
    const QString base = QStringLiteral("/lights/") + n + QStringLiteral("/state/");
    const QStringList keys = {
        base + "on", base + "bri",   base + "hue",    base + "sat",       base + "xy",
        base + "ct", base + "alert", base + "effect", base + "colormode", base + "reachable"};
    const QString who = Fname + QStringLiteral("(") + n + QStringLiteral(")");
    try {
        const auto doc = parseJson(reply);
        if (!doc || !doc->is_array()) throw std::runtime_error("not a reply array");
        for (const auto& element : *doc) {
            if (!element.is_object()) throw std::runtime_error("not a reply element");
            if (auto s = element.find("success"); s != element.end() && s->is_object()) {
                for (const auto& [address, value] : s->items()) {
                    switch (IndexOfText(QString::fromStdString(address), keys)) {
                        case 0:
                            FState_on = replyBool(value);
                            // When on, the slider shows the stored level and a pending brightness
                            // command is cancelled; when off, it goes to its -1 position.
                            if (FState_on) {
                                setBrightnessSlider(FState_bri);
                                TBRIDelayed->stop();
                            } else {
                                setBrightnessSlider(-1);
                            }
                            log(QStringLiteral("%1 turned %2").arg(who, OnOffText[FState_on]));
                            break;
                        case 1:
                            FState_bri = replyInt(value);
                            setBrightnessSlider(FState_bri);
                            TBRIDelayed->stop();
                            log(QStringLiteral("%1 brightness set to %2")
                                    .arg(who, QString::number(FState_bri)));
                            break;
                        case 2:
                            FState_hue = replyInt(value);
                            // Hue and colour temperature replies also set the colour mode, which
                            // the manual window uses to choose its tab.
                            FState_colormode = QStringLiteral("hs");
                            log(QStringLiteral("%1 hue set to %2")
                                    .arg(who, QString::number(FState_hue)));
                            break;
                        case 3:
                            FState_sat = replyInt(value);
                            log(QStringLiteral("%1 saturation set to %2")
                                    .arg(who, QString::number(FState_sat)));
                            break;
                        case 4:
                            // xy must be an array of at least two numbers, otherwise the reply is
                            // treated as malformed.
                            if (!value.is_array() || value.size() < 2)
                                throw std::runtime_error("xy is not a pair");
                            FState_xy_x = replyReal(value[0]);
                            FState_xy_y = replyReal(value[1]);
                            log(QStringLiteral("%1 XY, X set to %2")
                                    .arg(who, general(FState_xy_x)));
                            log(QStringLiteral("%1 XY, Y set to %2")
                                    .arg(who, general(FState_xy_y)));
                            break;
                        case 5:
                            FState_ct = replyInt(value);
                            FState_colormode = QStringLiteral("ct");
                            log(QStringLiteral("%1 color temperature set to %2")
                                    .arg(who, QString::number(FState_ct)));
                            break;
                        case 6:
                            FState_alert = jsonText(value);
                            break;
                        case 7:
                            FState_effect = jsonText(value);
                            break;
                        case 8:
                            FState_colormode = jsonText(value);
                            break;
                        case 9:
                            FState_reachable = replyBool(value);
                            log(who + (FState_reachable ? QStringLiteral(" is now reachable.")
                                                        : QStringLiteral(" is now UNreachable.")));
                            break;
                        default:
                            break;
                    }
                }
            }
            // Checked for every element, whether or not it also carried a success object.
            if (const OrderedJson* d = jsonAt(element, "error.description"))
                log(QStringLiteral("%1 error: %2").arg(who, jsonText(*d)));
        }
        SetTreeImage();
    } catch (const std::exception&) {
        log(QStringLiteral("Exception in ") + reply);
    }
}

void Tbulb::SetNameReturn(Worker* sender) {
    const QString reply = sender->FResult;
    // Only a success entry keyed "/lights/N/name" counts; when several match, each overwrites
    // Fname and the last one stays. An unparsable or non-array reply gives an empty loop and so a
    // refusal.
    const std::string address = QStringLiteral("/lights/%1/name").arg(FBulbNum).toStdString();
    const auto doc = parseJson(reply);
    bool renamed = false;
    for (const auto& element : doc && doc->is_array() ? *doc : OrderedJson::array()) {
        if (!element.is_object()) continue;
        const auto s = element.find("success");
        if (s == element.end() || !s->is_object()) continue;
        const auto name = s->find(address);
        if (name == s->end()) continue;
        Fname = cutText(jsonText(*name));
        renamed = true;
        log(QStringLiteral("lights/%1/.name set to %2.").arg(QString::number(FBulbNum), Fname));
    }
    if (!renamed) {
        // The edit goes back to the name the bridge holds.
        FBridge->renameRefused(QStringLiteral("light \"%1\"").arg(Fname), TSetNameEdit, Fname,
                               reply);
        return;
    }
    // After a rename, the tree item, the row's edit, the page title and the bridge's pickers all
    // take the new name.
    if (blBulbTreeItem) {
        blBulbTreeItem->setText(0, Fname);
        blBulbTreeItem->setToolTip(0, Fname);
    }
    if (TSetNameEdit) TSetNameEdit->setText(Fname);
    FBridge->context().pages().setPageTitle(BulbTabControl, Fname);
    FBridge->renameInPickers(this, Fname);
}

void Tbulb::BulbReloadReturn(Worker* sender) {
    const QString reply = sender->FResult;
    const auto doc = parseJson(reply);
    // An unparsable reply aborts before any field is read.
    if (!doc) {
        log(QStringLiteral("Exception occured while getting bulbstate, bridge returns: ") + reply);
        return;
    }
    // The text search only screens the reply; an error element with an empty or missing
    // description is skipped, and the first with text logs and aborts.
    if (reply.contains(QLatin1String("error")) && doc->is_array()) {
        for (const auto& element : *doc) {
            const OrderedJson* d = jsonAt(element, "error.description");
            const QString description = d ? jsonText(*d).trimmed() : QString();
            if (description.isEmpty()) continue;
            log(QStringLiteral("%1(%2) error: %3")
                    .arg(Fname, QString::number(FBulbNum), description));
            log(QStringLiteral("Could not read lightsettings from bridge, aborted!"));
            return;
        }
    }
    if (!readLightFields(*doc, *this)) {
        log(QStringLiteral("Exception in ") + reply);
        return;
    }
    // Shown only after a successful read: sliders, the unreachable mark and the tree icon.
    showStateOnSliders();
    if (iUnReachable) iUnReachable->setVisible(!FState_reachable);
    SetTreeImage();
}

void Tbulb::showModelState() {
    showStateOnSliders();
    SetTreeImage();
}

void Tbulb::showRestoredState() {
    // Shows the stored brightness even when the model says off.
    showStateOnSliders(FState_bri);
}

void Tbulb::showStateOnSliders() {
    // A light that is off shows -1 on the brightness slider.
    showStateOnSliders(FState_on ? FState_bri : -1);
}

void Tbulb::showStateOnSliders(int brightness) {
    // Hue is divided by 182 with integer division, e.g. 18300 shows as 100; the deferred command
    // of each slider goes with it.
    pagekit::setSilently(TTbHUE, FState_hue / 182, THUEDelayed);
    pagekit::setSilently(TTbSAT, FState_sat, TSATDelayed);
    pagekit::setSilently(TTbBRI, brightness, TBRIDelayed);
    pagekit::setSilently(TTbCTR, FState_ct, TCTRDelayed);
}
