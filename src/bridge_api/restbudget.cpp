#include "bridge_api/restbudget.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "bridge_api/bridgereply.h"

namespace {
using Clock = RestBudget::Clock;

int limitOf(RestBudget::Kind kind) {
    return kind == RestBudget::Kind::Group ? RestBudget::kGroupPerSecond
                                           : RestBudget::kLightPerSecond;
}

// The resource path after "http://host/api/<key>".
QString resourceOf(const QString& url) {
    const int api = url.indexOf(QLatin1String("/api/"));
    if (api < 0) return QString();
    const int key = url.indexOf(QLatin1Char('/'), api + 5);
    return key < 0 ? QString() : url.mid(key);
}

int msUntil(Clock::time_point t, Clock::time_point now) {
    if (t <= now) return 0;
    return int(std::chrono::ceil<std::chrono::milliseconds>(t - now).count());
}
}  // namespace

RestBudget::Kind RestBudget::kindOf(const QString& url, const QString& method) {
    if (method == QLatin1String("GET")) return Kind::Light;
    // A point-symbol show's transmissions are paced by the show itself (150 ms apart,
    // as the bridge's spacing rule asks); at one a second it would last ten times as long.
    static const QRegularExpression transmit(QStringLiteral("^/groups/\\d+/transmitsymbol/?$"));
    const QString resource = resourceOf(url);
    if (transmit.match(resource).hasMatch()) return Kind::Light;
    return resource.startsWith(QLatin1String("/groups")) ? Kind::Group : Kind::Light;
}

QString RestBudget::replaceKey(const QString& url, const QString& method) {
    if (method != QLatin1String("PUT")) return QString();
    static const QRegularExpression state(
        QStringLiteral("^/(lights/\\d+/state|groups/\\d+/action)/?$"));
    return state.match(resourceOf(url)).hasMatch() ? url : QString();
}

bool RestBudget::replacesWhole(const QString& body) {
    const auto b = parseJson(body.toStdString());
    return b && b->is_object() && b->contains("on") && (*b)["on"].is_boolean() &&
           !(*b)["on"].get<bool>();
}

QString RestBudget::mergeBodies(const QString& older, const QString& newer) {
    auto a = parseJson(older.toStdString());
    const auto b = parseJson(newer.toStdString());
    if (!a || !b || !a->is_object() || !b->is_object()) return newer;
    for (const auto& [name, value] : b->items()) (*a)[name] = value;
    return QString::fromStdString(a->dump());
}

RestBudget::RestBudget(QString name, std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_log(std::move(log)) {
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { pump(); });
    m_rateTimer = new QTimer(this);
    m_rateTimer->setSingleShot(true);
    connect(m_rateTimer, &QTimer::timeout, this, [this] { changed(); });
}

RestBudget::~RestBudget() = default;

Worker* RestBudget::submit(const QString& url, const QString& method, const QString& params,
                           int delayMs, QObject* owner, Worker::Handler handler) {
    Entry e;
    e.url = url;
    e.method = method;
    e.body = params;
    e.due = Clock::now() + std::chrono::milliseconds(std::max(0, delayMs));
    e.kind = kindOf(url, method);
    e.key = replaceKey(url, method);
    QObject* home = owner ? owner : this;
    if (QThread::currentThread() != thread() || QThread::currentThread() != home->thread()) {
        // Queued to where the owner lives: its pointer is taken there, and a request
        // whose owner is gone by then goes with it.
        QMetaObject::invokeMethod(
            home,
            [this, e = std::move(e), owner, handler = std::move(handler)]() mutable {
                e.replies.push_back({owner, owner != nullptr, std::move(handler)});
                enqueue(std::move(e));
                pump();
            },
            Qt::QueuedConnection);
        return nullptr;
    }
    e.replies.push_back({owner, owner != nullptr, std::move(handler)});
    enqueue(std::move(e));
    return pump();
}

void RestBudget::enqueue(Entry entry) {
    // Only a state meant for now replaces a waiting one, and only one that was due
    // first: a state planned for later (a flash's end) keeps its own moment.
    const bool forNow = entry.due <= Clock::now() + std::chrono::milliseconds(kForNowMs);
    if (!entry.key.isEmpty() && forNow) {
        for (Entry& waiting : m_queue) {
            if (waiting.key != entry.key || waiting.due > entry.due) continue;
            // The newest state wins; the members it does not set stay as queued. It
            // keeps the older one's turn. Every handler hears the one reply: a sender
            // that counts its requests gets an answer for each.
            waiting.body = replacesWhole(entry.body) ? entry.body
                                                     : mergeBodies(waiting.body, entry.body);
            waiting.method = entry.method;
            for (Entry::Reply& r : entry.replies) waiting.replies.push_back(std::move(r));
            changed();
            return;
        }
    }
    if (int(m_queue.size()) >= kMaxQueued) {
        // Nothing is sent: the handlers hear it the way they hear a failed request.
        Worker w(entry.url, entry.method, entry.body);
        w.FResult = Worker::kSyntheticErrorReply;
        for (Entry::Reply& r : entry.replies)
            if (r.handler && (!r.hasOwner || r.owner)) r.handler(&w);
        return;
    }
    entry.seq = m_nextSeq++;
    const auto at = std::upper_bound(m_queue.begin(), m_queue.end(), entry,
                                     [](const Entry& a, const Entry& b) {
                                         return a.due < b.due || (a.due == b.due && a.seq < b.seq);
                                     });
    m_queue.insert(at, std::move(entry));
    changed();
}

void RestBudget::prune(Clock::time_point now) {
    for (auto& sent : m_sent)
        while (!sent.empty() && now - sent.front() >= std::chrono::milliseconds(kWindowMs))
            sent.pop_front();
}

Clock::time_point RestBudget::slotFor(Kind kind, Clock::time_point t) {
    // Paced rather than let through in bursts: ten requests opened at once overrun a
    // bridge's connection backlog, and some arrive a second late, on top of the next ten.
    const auto gap = std::chrono::milliseconds(kWindowMs / limitOf(kind));
    const auto& last = m_last[int(kind)];
    return last == Clock::time_point{} ? t : std::max(t, last + gap);
}

Worker* RestBudget::pump() {
    Worker* first = nullptr;
    for (;;) {
        const auto now = Clock::now();
        prune(now);
        if (m_queue.empty()) {
            m_timer->stop();
            break;
        }
        const Entry& head = m_queue.front();
        auto at = std::max(head.due, m_backoffUntil);
        at = slotFor(head.kind, at);
        if (at > now) {
            m_timer->start(msUntil(at, now));
            break;
        }
        Entry e = std::move(m_queue.front());
        m_queue.pop_front();
        m_sent[int(e.kind)].push_back(now);
        m_last[int(e.kind)] = now;
        e.sentAt = now;
        Worker* w = launch(std::move(e));
        if (!first) first = w;
    }
    changed();
    return first;
}

Worker* RestBudget::launch(Entry entry) {
    auto* w = new Worker(entry.url, entry.method, entry.body, 0);
    InFlight& flight = m_inFlight[w];
    flight.due = entry.due;
    for (const Entry::Reply& r : entry.replies)
        if (r.hasOwner) flight.owners.push_back(r.owner.data());
    // The budget outlives its requests' replies (it is freed with its bridge at the
    // end of the program, after every worker); the entry's owners are checked again.
    QPointer<RestBudget> self(this);
    auto shared = std::make_shared<Entry>(std::move(entry));
    w->setObserver([self, shared](Worker* done) {
        if (self) self->finished(*shared, done);
    });
    w->begin();
    return w;
}

void RestBudget::finished(const Entry& entry, Worker* w) {
    m_inFlight.remove(w);
    const bool refused = w->FStatus == 503 || w->FStatus == 429;
    // Replies to requests sent before the current pause began belong to the burst
    // that started it: they neither lengthen nor end it.
    const bool afterPause = m_backoffMs == 0 || entry.sentAt >= m_backoffBegan;
    if (refused) {
        if (afterPause) {
            const bool spell = m_backoffMs > 0;
            m_backoffMs = spell ? std::min(m_backoffMs * 2, kMaxBackoffMs) : kFirstBackoffMs;
            m_backoffStatus = w->FStatus;
            m_backoffBegan = Clock::now();
            m_backoffUntil = m_backoffBegan + std::chrono::milliseconds(m_backoffMs);
            if (!spell && m_log)
                m_log(QStringLiteral("Bridge %1 is busy (HTTP %2): its requests wait, 1 s at "
                                     "first, up to 8 s while it stays busy.")
                          .arg(m_name)
                          .arg(w->FStatus));
        }
        if (entry.attempts + 1 < kMaxAttempts) {
            // Sent again after the pause, ahead of what was planned after it.
            Entry again = entry;
            again.attempts = entry.attempts + 1;
            again.due = m_queue.empty() ? Clock::now() : std::min(Clock::now(), m_queue.front().due);
            m_queue.push_front(std::move(again));
            pump();
            return;
        }
    } else if (w->FStatus > 0 && w->FStatus < 400 && afterPause && m_backoffMs > 0) {
        // An answer after the pause: the busy spell is over.
        m_backoffMs = 0;
    }
    for (const Entry::Reply& r : entry.replies)
        if (r.handler && (!r.hasOwner || r.owner)) r.handler(w);
    pump();
}

int RestBudget::withdraw(const QObject* owner) {
    if (!owner) return 0;
    int dropped = 0;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        auto& replies = it->replies;
        const auto mine = [owner](const Entry::Reply& r) { return r.hasOwner && r.owner == owner; };
        const auto before = replies.size();
        replies.erase(std::remove_if(replies.begin(), replies.end(), mine), replies.end());
        dropped += int(before - replies.size());
        if (replies.empty())
            it = m_queue.erase(it);
        else
            ++it;
    }
    if (dropped > 0) {
        changed();
        pump();
    }
    return dropped;
}

qint64 RestBudget::longestWaitMs(const QObject* owner) const {
    const auto now = Clock::now();
    qint64 longest = -1;
    auto consider = [&](Clock::time_point due) {
        if (due <= now)
            longest = std::max<qint64>(
                longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - due).count());
    };
    for (const Entry& e : m_queue) {
        const bool mine = !owner || std::any_of(e.replies.begin(), e.replies.end(),
                                                [owner](const Entry::Reply& r) {
                                                    return r.hasOwner && r.owner == owner;
                                                });
        if (mine) consider(e.due);
    }
    for (const InFlight& f : m_inFlight)
        if (!owner || std::find(f.owners.begin(), f.owners.end(), owner) != f.owners.end())
            consider(f.due);
    return longest;
}

RestBudget::Status RestBudget::status() const {
    Status s;
    const auto now = Clock::now();
    for (const auto& sent : m_sent)
        s.perSecond += int(std::count_if(sent.begin(), sent.end(), [&](Clock::time_point t) {
            return now - t < std::chrono::milliseconds(kWindowMs);
        }));
    s.queued = int(m_queue.size());
    s.backoffMs = msUntil(m_backoffUntil, now);
    s.backoffStatus = s.backoffMs > 0 ? m_backoffStatus : 0;
    return s;
}

QString RestBudget::statusText(const Status& s) {
    QString text = QStringLiteral("%1 requests/s, %2 queued").arg(s.perSecond).arg(s.queued);
    if (s.backoffMs > 0)
        text += QStringLiteral("; bridge busy (HTTP %1), waiting %2 s")
                    .arg(s.backoffStatus)
                    .arg((s.backoffMs + 999) / 1000);
    return text;
}

void RestBudget::changed() {
    Q_EMIT statusChanged();
    // The rate and the back-off fall as time passes: tell again until both are 0.
    const Status s = status();
    if ((s.perSecond > 0 || s.backoffMs > 0) && !m_rateTimer->isActive()) m_rateTimer->start(250);
}
