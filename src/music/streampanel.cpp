/*
 * Shows one row per bridge: its name, a list of its entertainment groups plus a "new group" entry,
 * a start/stop button and a status line, with each row owning a StreamSession. syncRows appends
 * rows for bridges not yet shown and grows the box to fit them. toggle stops a running session or
 * starts one. For the new-group entry it first POSTs a group of the checked streamable lights, and
 * created reads the reply. startWith seeds the session's scene with each light's current model
 * colour. The beat code asks streamOf which streaming session, if any, holds a given light.
 */
#include "music/streampanel.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "bridge_api/bridgereply.h"
#include "bridge_api/worker.h"
#include "model/appcontext.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "model/tgroup.h"
#include "music/streamsession.h"
#include "stream/streammessage.h"

// The name of every group this panel makes; it also appears in the list line and the log.
const QString StreamPanel::kNewGroupName = QStringLiteral("Lumora music");

namespace {
const QString kNoKey = QStringLiteral(
    "This bridge was paired before Lumora asked for a stream key: pair it again on the Home tab "
    "(press its link button, then Connect) to stream to it.");

QString groupLine(const QString& name, int lights) {
    return QStringLiteral("%1 (%2 lights)").arg(name).arg(lights);
}
}  // namespace

// `checked` supplies the checked lights when a new group is made; the box starts at header height
// and syncRows grows it.
StreamPanel::StreamPanel(AppContext& context, std::function<std::vector<Tbulb*>()> checked,
                         QWidget* parent)
    : QGroupBox(QStringLiteral("Entertainment streaming"), parent),
      m_context(context),
      m_checked(std::move(checked)) {
    setObjectName(QStringLiteral("gbxStreaming"));
    resize(554, 24);
}

StreamPanel::~StreamPanel() {
    // Sessions end first: each tells its bridge while the bridge still exists.
    for (Row& r : m_rows) delete r.session;
}

// Brightness 0..254 maps to 0..1. Colour-temperature lights get a fixed warm white, e.g. bri 127
// gives (0.5, 0.4, 0.275). Other lights map hue 0..65535 to degrees, e.g. 16384 gives 90.
StreamScene::Rgb StreamPanel::modelColour(const Tbulb& light) {
    if (!light.FState_on) return {};
    const double level = std::clamp(light.FState_bri, 0, 254) / 254.0;
    if (light.FState_colormode == QLatin1String("ct")) return {level, level * 0.8, level * 0.55};
    return StreamScene::fromHsv(light.FState_hue / 65536.0 * 360.0,
                                std::clamp(light.FState_sat, 0, 254) / 254.0, level);
}

// Rows are only ever added, never removed, so a row's index stays valid; the height is 24 plus
// kRowHeight per row, and heightChanged fires only when rows were added.
void StreamPanel::syncRows() {
    const int before = int(m_rows.size());
    for (TBridge* b : m_context.bridges())
        if (b && !rowOf(b)) addRow(b);
    if (int(m_rows.size()) == before) return;
    resize(width(), 24 + kRowHeight * int(m_rows.size()));
    Q_EMIT heightChanged();
}

StreamPanel::Row* StreamPanel::rowOf(const TBridge* bridge) {
    for (Row& r : m_rows)
        if (r.bridge == bridge) return &r;
    return nullptr;
}

// Each row sits by its index: y = 22 + kRowHeight * index, and its object names carry the same
// index.
void StreamPanel::addRow(TBridge* bridge) {
    const int y = 22 + kRowHeight * int(m_rows.size());
    Row r;
    r.bridge = bridge;
    r.name = new QLabel(bridge->F_Name, this);
    r.name->setGeometry(8, y, 120, 24);
    r.groups = new QComboBox(this);
    r.groups->setObjectName(QStringLiteral("cbStreamGroup%1").arg(m_rows.size()));
    r.groups->setGeometry(132, y, 250, 24);
    r.button = new QPushButton(QStringLiteral("Start streaming"), this);
    r.button->setObjectName(QStringLiteral("btnStream%1").arg(m_rows.size()));
    r.button->setGeometry(388, y, 158, 24);
    r.status = new QLabel(this);
    r.status->setObjectName(QStringLiteral("lblStream%1").arg(m_rows.size()));
    r.status->setGeometry(8, y + 25, 538, 34);
    r.status->setWordWrap(true);
    r.session = new StreamSession(bridge);
    m_rows.push_back(r);
    Row& row = m_rows.back();
    fillGroups(row);
    for (QWidget* w : {static_cast<QWidget*>(row.name), static_cast<QWidget*>(row.groups),
                       static_cast<QWidget*>(row.button), static_cast<QWidget*>(row.status)})
        w->show();
    const std::size_t index = m_rows.size() - 1;
    // The handlers capture the row's index and look it up in m_rows when they run, which holds
    // because rows are only appended.
    connect(row.button, &QPushButton::clicked, this, [this, index] { toggle(m_rows[index]); });
    connect(row.session, &StreamSession::changed, this, [this, index] { showState(m_rows[index]); });
    showState(row);
}

// Only groups of type Entertainment are listed. Item data holds the group number and UserRole + 1
// holds its light list. The new-group entry, with kNewGroup as data, always comes last; created
// relies on that when it inserts before it.
void StreamPanel::fillGroups(Row& row) {
    row.groups->clear();
    if (row.bridge) {
        for (const TGroup* g : row.bridge->Groups) {
            if (g->FType != QLatin1String("Entertainment")) continue;
            row.groups->addItem(groupLine(g->FName, int(g->GroupBulbs.size())), g->FGroupNum);
            row.groups->setItemData(row.groups->count() - 1, QVariant::fromValue(g->GroupBulbs),
                                    Qt::UserRole + 1);
        }
    }
    row.groups->addItem(QStringLiteral("New group from the checked lights"), kNewGroup);
}

// Without a client key the button is disabled and the key message wins. Otherwise the session's
// own text is shown, if any. The group choice is locked while a session starts or streams.
void StreamPanel::showState(Row& row) {
    const bool running = row.session->state() == StreamSession::State::Starting ||
                         row.session->state() == StreamSession::State::Streaming;
    row.button->setText(running ? QStringLiteral("Stop streaming")
                                : QStringLiteral("Start streaming"));
    const bool keyed = row.bridge && !row.bridge->ClientKey.isEmpty();
    row.button->setEnabled(keyed);
    row.groups->setEnabled(keyed && !running);
    if (!keyed)
        row.status->setText(kNoKey);
    else if (!row.session->statusText().isEmpty())
        row.status->setText(row.session->statusText());
    else
        row.status->setText(QStringLiteral("Not streaming: beats go to this bridge by REST."));
}

void StreamPanel::toggle(Row& row) {
    if (!row.bridge) return;
    const auto state = row.session->state();
    if (state == StreamSession::State::Starting || state == StreamSession::State::Streaming) {
        row.session->stop();
        return;
    }
    // For an existing group the bridge's current light list replaces the one stored in the list,
    // when the group is still found.
    const int group = row.groups->currentData().toInt();
    if (group != kNewGroup) {
        QList<int> lights = row.groups->currentData(Qt::UserRole + 1).value<QList<int>>();
        for (const TGroup* g : row.bridge->Groups)
            if (g->FGroupNum == group) lights = g->GroupBulbs;
        startWith(row, group, lights);
        return;
    }
    // A new entertainment group of this bridge's checked lights that can stream.
    QList<int> lights;
    // Counts checked lights of this bridge that cannot stream, only to choose which message
    // explains an empty list.
    int cannot = 0;
    for (const Tbulb* l : m_checked()) {
        if (l->FBridge != row.bridge) continue;
        if (!l->FStreamable) {
            ++cannot;
            continue;
        }
        // Lights past kMaxLights are left out of the new group.
        if (lights.size() < StreamMessage::kMaxLights) lights << l->FBulbNum;
    }
    if (lights.isEmpty()) {
        row.status->setText(cannot > 0 ? QStringLiteral("None of this bridge's checked lights "
                                                        "can show a stream (colour lights can).")
                                       : QStringLiteral("Check the lights of this bridge that "
                                                        "should stream first."));
        return;
    }
    QStringList ids;
    for (int id : lights) ids << jsonQuoted(QString::number(id));
    const QString body = QStringLiteral(R"({"name":%1,"type":"Entertainment","class":"Other","lights":[%2]})")
                             .arg(jsonQuoted(kNewGroupName), ids.join(QLatin1Char(',')));
    // The button stays disabled while the POST is pending; showState in created enables it again.
    row.button->setEnabled(false);
    row.status->setText(QStringLiteral("Making the entertainment group..."));
    // The callback keeps the bridge pointer and a QPointer rather than the Row. If the panel is
    // gone the reply is ignored; otherwise the row is found again by its bridge.
    const TBridge* bridge = row.bridge;
    QPointer<StreamPanel> self(this);
    row.bridge->DoWorker(
        row.bridge->apiUrl(QStringLiteral("/groups")), QStringLiteral("POST"), body,
        [self, bridge, lights](Worker* w) {
            if (!self) return;
            if (Row* r = self->rowOf(bridge)) self->created(*r, w, lights);
        },
        0, this);
}

// The group number must come as a string "id" in a success reply. A missing, non-numeric or
// non-positive id counts as failure, and the first error's description, cut to 200 characters, is
// logged and shown.
void StreamPanel::created(Row& row, Worker* w, const QList<int>& lights) {
    showState(row);
    const auto id = successValue(w->FResult, QStringLiteral("id"));
    bool ok = false;
    const int group = id && id->is_string() ? jsonText(*id).toInt(&ok) : 0;
    if (!ok || group <= 0) {
        const QList<ReplyError> errors = replyErrors(w->FResult);
        const QString why = errors.isEmpty() ? QStringLiteral("its reply holds no group number")
                                             : errors.first().description.left(200);
        m_context.Add2Log(QStringLiteral("Could not make an entertainment group on bridge %1: %2")
                              .arg(row.bridge ? row.bridge->F_Name : QString(), why));
        row.status->setText(QStringLiteral("The bridge made no group: %1").arg(why));
        return;
    }
    m_context.Add2Log(QStringLiteral("Entertainment group %1 \"%2\" made on bridge %3 with %4 lights.")
                          .arg(group)
                          .arg(kNewGroupName, row.bridge ? row.bridge->F_Name : QString())
                          .arg(lights.size()));
    // Inserted just before the trailing new-group entry. With two groups plus that entry (3
    // items), the new one goes in at index 2 and, with 4 items now, count() - 2 is that same
    // index.
    row.groups->insertItem(row.groups->count() - 1, groupLine(kNewGroupName, int(lights.size())),
                           group);
    row.groups->setItemData(row.groups->count() - 2, QVariant::fromValue(lights), Qt::UserRole + 1);
    row.groups->setCurrentIndex(row.groups->count() - 2);
    startWith(row, group, lights);
}

// A light not found among the bridge's bulbs keeps a default-constructed colour; the scene holds
// at most kMaxLights lights.
void StreamPanel::startWith(Row& row, int groupId, const QList<int>& lights) {
    std::vector<std::pair<int, StreamScene::Rgb>> scene;
    for (int id : lights) {
        StreamScene::Rgb colour;
        for (const Tbulb* l : row.bridge->Bulbs)
            if (l->FBulbNum == id) colour = modelColour(*l);
        scene.emplace_back(id, colour);
        if (int(scene.size()) == StreamMessage::kMaxLights) break;
    }
    row.session->start(groupId, scene);
}

// Matches only sessions that are streaming, by bridge and by bulb number in their scene; a null
// light, as a failed cast gives, returns null.
StreamSession* StreamPanel::streamOf(const Tbulb* light) const {
    if (!light) return nullptr;
    for (const Row& r : m_rows) {
        if (r.bridge != light->FBridge || !r.session->streaming()) continue;
        for (int id : r.session->scene().lightIds())
            if (id == light->FBulbNum) return r.session;
    }
    return nullptr;
}

// Stops every row's session, running or not.
void StreamPanel::stopAll() {
    for (Row& r : m_rows) r.session->stop();
}
