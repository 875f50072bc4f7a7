// The firmware-update question at loading, and the wait while the bridge updates.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressBar>

#include "bridge_api/httpclient.h"
#include "bridge_api/sleepx.h"
#include "model/appcontext.h"
#include "model/tbridge.h"
#include "ui/dialogs.h"

namespace {
// Sent to clear the bridge's update notice after an update has been seen.
const QString kNotifyOff = QStringLiteral(R"({"swupdate":{"notify":false}})");

// True only for a boolean true. A missing or non-boolean notify counts as not set.
bool notifySet(const OrderedJson& cfg) {
    const OrderedJson* n = jsonAt(cfg, "swupdate.notify");
    return n && n->is_boolean() && n->get<bool>();
}

// Gives an empty string when the path is absent, so messages still build.
QString cfgText(const OrderedJson& cfg, std::string_view path) {
    const OrderedJson* v = jsonAt(cfg, path);
    return v ? jsonText(*v) : QString();
}
}  // namespace

// cfg is taken by reference because the noUpdate option writes updatestate 0 into it. That value
// then fails the test below and suppresses the question. A config without a swupdate object is
// left alone.
void TBridge::firmwareUpdate(OrderedJson& cfg) {
    auto sw = cfg.find("swupdate");
    if (sw == cfg.end() || !sw->is_object()) return;
    if (m_context.options().noUpdate) (*sw)["updatestate"] = 0;

    const OrderedJson* state = jsonAt(cfg, "swupdate.updatestate");
    if (state && state->is_number_integer() && state->get<qint64>() == 2) {
        const QString question =
            QStringLiteral("There is an update available for your bridge. \r\n\r\n") +
            cfgText(cfg, "swupdate.text") + QStringLiteral("\r\n\r\n") +
            QStringLiteral("Update now?");
        // Only after a yes is the update PUT sent, and loading then blocks in swupdateReturn until
        // the bridge reports notify or the limit passes.
        if (m_context.dialogs().yesNo(question)) {
            DoWorker(apiUrl(QStringLiteral("/config/")), QStringLiteral("PUT"),
                     QStringLiteral(R"({"swupdate":{"updatestate":3}})"), nullptr, 0);
            swupdateReturn();
        }
    }
    // This tests the config as it was loaded, so a notice left from an earlier update is cleared
    // here.
    if (notifySet(cfg)) clearUpdateNotice(cfgText(cfg, "name"));
}

void TBridge::clearUpdateNotice(const QString& name) {
    // Loading goes on meanwhile; the success is told only once the bridge has
    // really cleared the notice, else it would be told at every start.
    DoWorker(
        apiUrl(QStringLiteral("/config/")), QStringLiteral("PUT"), kNotifyOff,
        [this, name](Worker* w) {
            // Success means the reply confirms the notify path. Otherwise the first error's
            // description is logged, or a fixed text when no error can be read.
            if (successValue(w->FResult, QStringLiteral("/config/swupdate/notify"))) {
                m_context.dialogs().information(
                    QStringLiteral("Bridge \"%1\" is updated successfully!").arg(name));
                return;
            }
            const QList<ReplyError> errors = replyErrors(w->FResult);
            const QString why = errors.isEmpty() ? QStringLiteral("its reply is not readable")
                                                 : errors.first().description;
            m_context.Add2Log(
                QStringLiteral("Bridge \"%1\" did not clear its update notice: %2").arg(name, why));
        },
        0);
}

void TBridge::swupdateReturn() {
    HttpClient& http = m_context.http();
    const int before = http.readTimeout();
    // The 10-second read timeout applies to the blocking reads below. The previous value is
    // restored on both exit paths.
    http.setReadTimeout(10000);
    // Only the start-up shows the wait; a bridge connected later is not held
    // up, and the read time-out goes back either way.
    QProgressBar* bar = m_context.loadingProgressBar();
    if (!bar) {
        http.setReadTimeout(before);
        return;
    }
    m_context.SetLoadingText(QStringLiteral("HUE System is updating."));
    // The bar's value is the elapsed whole seconds, measured against a maximum of 60.
    bar->setMaximum(60);
    bar->setValue(0);
    bar->show();

    QElapsedTimer start;
    start.start();
    const std::string url = apiUrl(QStringLiteral("/config/")).toStdString();
    // The read is synchronous. A failed request, unparsable text or a non-object document all give
    // nullopt.
    auto readConfig = [&]() -> std::optional<OrderedJson> {
        const HttpResponse r = http.get(url);
        auto doc = r.ok ? parseJson(r.body) : std::nullopt;
        if (doc && !doc->is_object()) doc.reset();
        return doc;
    };
    std::optional<OrderedJson> current = readConfig();
    // When the first read fails, there is no wait at all and no notice is cleared.
    if (current) {
        while (!notifySet(*current)) {
            SleepX(1000);
            QCoreApplication::processEvents();
            // The loading window may have gone while events ran.
            if (QProgressBar* b = m_context.loadingProgressBar())
                b->setValue(static_cast<int>(start.elapsed() / 1000));
            QCoreApplication::processEvents();
            if (auto next = readConfig()) {
                current = std::move(next);
            } else if (auto sw = current->find("swupdate");
                       sw != current->end() && sw->is_object()) {
                (*sw)["notify"] = false;  // this second counts as not yet updated
            }
            QCoreApplication::processEvents();
            // The limit is in seconds; for example, 300 becomes 300000 ms. The 1000LL keeps the
            // product 64-bit.
            if (start.elapsed() > m_context.options().firmwareWaitLimitS * 1000LL) break;
        }
    }
    http.setReadTimeout(before);
    if (QProgressBar* b = m_context.loadingProgressBar()) b->hide();
    // The notice is cleared only if the last config read reports notify, so a wait that ran out
    // leaves it alone.
    if (current && notifySet(*current)) clearUpdateNotice(cfgText(*current, "name"));
}
