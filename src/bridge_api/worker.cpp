#include "bridge_api/worker.h"

#include <QCoreApplication>

#include "bridge_api/bridgereply.h"
#include "bridge_api/httpclient.h"
#include "bridge_api/requestspacer.h"
#include "bridge_api/restbudget.h"
#include "bridge_api/sleepx.h"
#include "bridge_api/threadregistry.h"

namespace {
// The body sets "on" to false.
bool switchesOff(const QString& params) {
    const auto body = parseJson(params);
    if (!body || !body->is_object()) return false;
    const auto on = body->find("on");
    return on != body->end() && on->is_boolean() && !on->get<bool>();
}
}  // namespace

const QString Worker::kSyntheticErrorReply = QStringLiteral(
    R"([{"error":{"type":999,"address":"~/lumora","description":"Internal Worker Error (something went wrong connecting to your bridge)."}}])");

namespace {
std::atomic<int> g_connectTimeoutMs{Worker::kConnectTimeoutMs};
std::atomic<int> g_totalLimitMs{Worker::kTotalLimitMs};
}  // namespace

void Worker::setRequestLimits(int connectTimeoutMs, int totalLimitMs) {
    g_connectTimeoutMs = connectTimeoutMs;
    g_totalLimitMs = totalLimitMs;
}

Worker::Worker(QString url, QString method, QString params, int delayMs)
    : FUrl(std::move(url)),
      FMethod(std::move(method)),
      FParams(std::move(params)),
      FDelay(delayMs) {
    // Effect threads create workers too; the GUI thread owns them all so that
    // completion and deletion happen there.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
}

Worker::~Worker() {
    ThreadRegistry::remove(this);
}

void Worker::setCompletion(QObject* owner, Handler handler) {
    m_hasOwner = owner != nullptr;
    m_handler = std::move(handler);
    if (!owner) return;
    if (QThread::currentThread() == owner->thread()) {
        m_owner = owner;
        return;
    }
    // Tracked where the owner lives: if it is deleted before this runs, Qt drops
    // the call, m_owner stays empty and the handler is skipped. The completion
    // is queued to the same thread later, so it always sees the outcome.
    QMetaObject::invokeMethod(
        owner, [this, owner] { m_owner = owner; }, Qt::QueuedConnection);
}

Worker* Worker::launch(const QString& url, const QString& method, const QString& params,
                       int delayMs, QObject* owner, Handler handler) {
    auto* w = new Worker(url, method, params, delayMs);
    w->setCompletion(owner, std::move(handler));
    w->begin();
    return w;
}

void Worker::begin() {
    m_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(FDelay);
    ThreadRegistry::add(this);
    // Queued to the GUI thread: the handler and the deletion run there.
    connect(
        this, &QThread::finished, QCoreApplication::instance(), [this] { complete(); },
        Qt::QueuedConnection);
    start();
    if (!isRunning() && !isFinished()) {
        // The thread could not be created: nothing ran and `finished` will not come.
        FResult = kSyntheticErrorReply;
        m_ran.store(true, std::memory_order_release);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { complete(); }, Qt::QueuedConnection);
    }
}

void Worker::complete() {
    wait();
    (void)m_ran.load(std::memory_order_acquire);
    if (m_observer) m_observer(this);
    if (m_handler && (!m_hasOwner || m_owner)) m_handler(this);
    delete this;
}

void Worker::run() {
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag.store(true, std::memory_order_release); }
    } done{m_ran};
    FResult = QStringLiteral("{}");
    HttpClient http;  // aborted at shutdown
    http.setConnectTimeout(g_connectTimeoutMs);
    http.setTotalLimit(g_totalLimitMs);
    if (FDelay != 0) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(m_due - std::chrono::steady_clock::now());
        if (left.count() > 0) SleepX(static_cast<int>(left.count()));
    }

    const std::string url = FUrl.toStdString();
    const std::string body = FParams.toUtf8().toStdString();
    HttpResponse reply;
    const auto sent = std::chrono::steady_clock::now();
    if (FMethod == QLatin1String("GET") || FMethod == QLatin1String("DELETE")) {
        reply = http.request(FMethod.toStdString(), url);
    } else if (FMethod == QLatin1String("PUT") || FMethod == QLatin1String("POST")) {
        reply = http.request(FMethod.toStdString(), url, body);
    } else {
        return;  // not a method we send: nothing goes out, FResult stays "{}"
    }
    FStatus = reply.status;
    if (reply.ok)
        FRoundTripMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - sent)
                               .count());
    if (!reply.ok) {
        FResult = kSyntheticErrorReply;
        return;
    }
    FResult = QString::fromUtf8(reply.body.data(), static_cast<qsizetype>(reply.body.size()));

    // A request that switched the light off is refused its colour members by the
    // bridge for that very reason; switching the light back on would undo it.
    if (FResult.contains(QLatin1String("Device is set to off")) && !switchesOff(FParams)) {
        const HttpResponse on = http.put(url, R"({"on":true})");
        if (!on.ok) FResult = kSyntheticErrorReply;
    }
}

Worker* startSpacedWorker(RequestSpacer& spacer, RequestSpacer::Owner ownerKind, const QString& url,
                          const QString& method, const QString& params, int idelay, QObject* owner,
                          Worker::Handler handler) {
    const int delay = spacer.planStart(ownerKind, idelay);
    if (RestBudget* budget = spacer.budget())
        return budget->submit(url, method, params, delay, owner, std::move(handler));
    return Worker::launch(url, method, params, delay, owner, std::move(handler));
}
