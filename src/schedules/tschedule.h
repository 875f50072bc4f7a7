#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "bridge_api/bridgereply.h"
#include "schedules/schedulecontrols.h"
#include "schedules/schedulefields.h"
#include "ui/huetreeviewitem.h"

class QScrollArea;
class QTimer;
class TBridge;
class Worker;

// One schedule of a bridge: its decoded fields, its tree item, its edit page
// (built when first shown) and the countdown that hides a one-time schedule once
// it has run.
class TSchedule : public QObject, public TreeObject, public ScheduleFields {
    Q_OBJECT
public:
    // Decodes the schedule's JSON object; failures are logged, never thrown.
    explicit TSchedule(const OrderedJson& JSO, QObject* parent = nullptr);
    // Attaches to the bridge: tree item and countdown. Called once, after Fschedulenum is set.
    void SetBridge(TBridge* Val);
    Worker* DoWorker(const QString& sUrl, const QString& sMeth, int idelay,
                     void (TSchedule::*nOnReturn)(Worker*), const QString& sParams);

    // The countdown's handler: re-arms while the moment is ahead, else hides.
    void tmrDestructOnTimer();
    // Hides the tree item and the page and disables the update button.
    void hide();

    void bEditScheduleOnClick();
    void EditScheduleDelayed();
    void EditScheduleReturn(Worker* sender);
    // A click (sender nullptr) sends the delete; the request's reply (sender the worker) finishes
    // it.
    void bDeleteScheduleClick(Worker* sender = nullptr);
    // Adds the bridge's lights and groups to the page's pickers, once it is built.
    void fillPickers();

    // TreeObject
    QWidget* objectPage() override;
    qint64 requestWaitingMs() const override;

    QString scheduleUrl() const;
    // The zone the program shows schedule times in: the machine's.
    static const schedtime::Zone& localZone();
    // Longest single wait of the countdown; longer ones re-arm in steps.
    static constexpr qint64 kMaxCountdownStepMs = 6LL * 3600 * 1000;

    THUETreeviewitem* schSchedTreeItem = nullptr;
    QPointer<QWidget> ScheduleTabControl;
    qint64 Fschedulenum = 0;
    TBridge* FBridge = nullptr;
    qint64 FDestruct = -1;  // ms from SetBridge (or the last update) to the end, or -1
    bool F_Destroyed = false;
    std::optional<qint64> destructAtMs;  // when the countdown ends, ms since 1970 UTC
    QScrollArea* tScheduleScrollbox = nullptr;

    struct : ScheduleControls {
        QPushButton* bEditSchedule = nullptr;
        DeferredCommand* tEditSchedule = nullptr;
        QTimer* tmrDestruct = nullptr;
        QPushButton* bDeleteSchedule = nullptr;
    } EditScheduleControls;

private:
    void buildPage();
    void armCountdown();
    void log(const QString& text) const;

    QStringList m_readLog;  // what decoding logged, written once the bridge is known
    QString m_sent;         // the body of the update on its way
};
