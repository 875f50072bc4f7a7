#include "schedules/tschedule.h"

#include "app/pagehost.h"
#include "model/appcontext.h"
#include "model/jsonfields.h"
#include "model/tbridge.h"

TSchedule::TSchedule(const OrderedJson& JSO, QObject* parent) : QObject(parent) {
    JsonFields j(JSO);
    FName = j.text("name");
}

void TSchedule::SetBridge(TBridge* Val) {
    FBridge = Val;
    schSchedTreeItem = Val->context().pages().addTreeItem(Val->bSchedulesTreeItem, FName, this);
}

QWidget* TSchedule::objectPage() {
    if (!ScheduleTabControl) ScheduleTabControl = FBridge->context().pages().newPage(FName);
    return ScheduleTabControl;
}
