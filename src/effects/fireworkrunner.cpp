#include "effects/fireworkrunner.h"

#include <cmath>

#include "bridge_api/bridgereply.h"
#include "bridge_api/httpclient.h"
#include "bridge_api/restbudget.h"
#include "bridge_api/shutdown.h"
#include "bridge_api/worker.h"
#include "model/appcontext.h"
#include "model/tbridge.h"
#include "ui/dialogs.h"

namespace {
double g_timeScale = 1.0;
}

void FireworkRunner::setTimeScale(double scale) {
    g_timeScale = scale;
}

double FireworkRunner::timeScale() {
    return g_timeScale;
}

FireworkRunner::FireworkRunner(TBridge* bridge, FireworkPlan plan, int turnOnGroup, QObject* parent)
    : QObject(parent), m_bridge(bridge), m_plan(std::move(plan)), m_turnOnGroup(turnOnGroup) {
    // Kept apart from the bridge: the turn-on may have to go out while the
    // bridge object is being taken down at the end of the program.
    m_turnOnUrl = bridge->apiUrl(QStringLiteral("/groups/%1/action").arg(turnOnGroup));
    m_turnOnBody = firework::turnOnBody();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
}

FireworkRunner::~FireworkRunner() {
    if (m_state == State::Idle || m_state == State::Done) return;
    // The program closes (or the bridge goes) mid-show: the group must not stay
    // dark. Request workers are being aborted by now, so this one is sent here,
    // bounded, on a client of its own.
    m_timer.stop();
    HttpClient http;
    http.setAbortOnShutdown(false);
    http.setConnectTimeout(kClosingConnectMs);
    http.setTotalLimit(kClosingTotalMs);
    http.put(m_turnOnUrl.toStdString(), m_turnOnBody.toStdString());
}

int FireworkRunner::scaled(int ms) const {
    return static_cast<int>(std::lround(ms * g_timeScale));
}

void FireworkRunner::log(const QString& text) const {
    if (m_bridge) m_bridge->context().Add2Log(text);
}

void FireworkRunner::start() {
    if (m_state != State::Idle) return;
    m_state = State::Running;
    next();
}

void FireworkRunner::stop() {
    if (m_state != State::Running || m_stopRequested) return;
    m_stopRequested = true;
    log(QStringLiteral("Stopping fireworks."));
    // What the show queued and the bridge was not sent yet stays unsent: Stop means no
    // more flashes. Putting out the flare may have been among it, so that goes again.
    const int dropped = m_bridge ? m_bridge->budget().withdraw(this) : 0;
    if (dropped > 0) {
        m_outstanding -= dropped;
        m_sent -= dropped;
        for (const FireworkStep& step : m_plan.steps) {
            if (step.role != FireworkStep::Role::FlareOff) continue;
            FireworkStep now = step;
            now.delayMs = 0;
            send(now);
            break;
        }
    }
    if (m_state == State::Running && m_timer.isActive()) {
        m_timer.stop();
        next();
    }
}

void FireworkRunner::next() {
    if (!m_bridge || Shutdown::isRequested()) return;  // the destructor turns the group on
    const QList<FireworkStep>& steps = m_plan.steps;
    while (m_index < steps.size()) {
        if (m_stopRequested && m_index < m_plan.finale) {
            if (m_litFlare >= 0) send(steps[m_litFlare]);
            m_index = m_plan.finale;
            continue;
        }
        const FireworkStep& step = steps[m_index++];
        switch (step.kind) {
            case FireworkStep::Kind::Log:
                log(step.text);
                break;
            case FireworkStep::Kind::Put:
                if (step.role == FireworkStep::Role::TurnOn) {
                    m_state = State::Draining;
                    m_drainClock.start();
                    drain();
                    return;
                }
                send(step);
                break;
            case FireworkStep::Kind::Wait:
                m_timer.disconnect();
                connect(&m_timer, &QTimer::timeout, this, &FireworkRunner::next);
                m_timer.start(scaled(step.waitMs));
                return;
            case FireworkStep::Kind::Pump:
                break;  // the timers already let the window's events run
        }
    }
}

void FireworkRunner::send(const FireworkStep& step) {
    if (step.role == FireworkStep::Role::FlareOn) {
        m_litFlare = -1;
        for (int i = m_index; i < m_plan.steps.size() && m_litFlare < 0; ++i)
            if (m_plan.steps[i].role == FireworkStep::Role::FlareOff) m_litFlare = i;
    } else if (step.role == FireworkStep::Role::FlareOff) {
        m_litFlare = -1;
    }
    ++m_outstanding;
    ++m_sent;
    m_bridge->DoWorker(
        m_bridge->apiUrl(step.text), QStringLiteral("PUT"), step.body,
        [this](Worker* w) { noteReply(w); }, scaled(step.delayMs), this);
}

void FireworkRunner::noteReply(Worker* w) {
    --m_outstanding;
    const QList<ReplyError> errors = replyErrors(w->FResult);
    if (errors.isEmpty()) return;
    if (m_refused++ == 0) m_firstRefusal = errors.first().description;
}

void FireworkRunner::drain() {
    // The turn-on goes out once every earlier request of the show is answered,
    // so no flash of the show reaches the bridge after it.
    if (m_outstanding > 0 && m_drainClock.elapsed() < kDrainLimitMs && !Shutdown::isRequested()) {
        m_timer.disconnect();
        connect(&m_timer, &QTimer::timeout, this, &FireworkRunner::drain);
        m_timer.start(20);
        return;
    }
    if (m_refused > 0)
        log(QStringLiteral("The bridge did not take %1 of the show's %2 requests (first: %3).")
                .arg(m_refused)
                .arg(m_sent)
                .arg(m_firstRefusal));
    // Log lines of the finale that follow the turn-on step, if any, are not needed.
    m_state = State::TurningOn;
    m_turnOnClock.start();
    sendTurnOn();
    Q_EMIT showEnded();
}

void FireworkRunner::sendTurnOn() {
    if (!m_bridge || Shutdown::isRequested()) return;
    m_bridge->DoWorker(
        m_turnOnUrl, QStringLiteral("PUT"), m_turnOnBody, [this](Worker* w) { turnOnReturn(w); }, 0,
        this);
}

void FireworkRunner::turnOnReturn(Worker* w) {
    const QString address = QStringLiteral("/groups/%1/action/on").arg(m_turnOnGroup);
    const auto on = successValue(w->FResult, address);
    if (on && on->is_boolean() && on->get<bool>()) {
        if (m_toldRetrying) log(QStringLiteral("Group %1 is on again.").arg(m_turnOnGroup));
        finish();
        return;
    }
    const QList<ReplyError> errors = replyErrors(w->FResult);
    QString why = errors.isEmpty() ? QStringLiteral("the bridge did not confirm it")
                                   : errors.first().description;
    while (why.endsWith(QLatin1Char('.'))) why.chop(1);
    // Only a bridge out of reach or busy is worth asking again.
    const bool passing =
        errors.isEmpty() || errors.first().type == 999 || errors.first().type == 901;
    if (passing && m_turnOnClock.elapsed() < kTurnOnGiveUpMs && !Shutdown::isRequested()) {
        if (!m_toldRetrying)
            log(QStringLiteral("Could not turn on group %1 (%2); trying again every second.")
                    .arg(m_turnOnGroup)
                    .arg(why));
        m_toldRetrying = true;
        m_timer.disconnect();
        connect(&m_timer, &QTimer::timeout, this, &FireworkRunner::sendTurnOn);
        m_timer.start(kTurnOnRetryMs);
        return;
    }
    const QString text =
        QStringLiteral("Group %1 could not be turned back on: %2.").arg(m_turnOnGroup).arg(why);
    log(text);
    finish();
    dialogs().information(text);
}

void FireworkRunner::finish() {
    m_state = State::Done;
    m_timer.stop();
    Q_EMIT finished();
}
