#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/huetreeviewitem.h"
#include "bridge_api/bridgereply.h"

class TBridge;

// One schedule of a bridge, with its tree item and edit page.
class TSchedule : public QObject, public TreeObject {
    Q_OBJECT
public:
    explicit TSchedule(const OrderedJson& JSO, QObject* parent = nullptr);
    void SetBridge(TBridge* Val);
    QWidget* objectPage() override;

    THUETreeviewitem* schSchedTreeItem = nullptr;
    QPointer<QWidget> ScheduleTabControl;
    qint64 Fschedulenum = 0;
    TBridge* FBridge = nullptr;
    QString FName;
};
