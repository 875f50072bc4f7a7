/*
 * Has the GUI thread build, publish and show the loading window, blocking this thread until that
 * is done.
 */
#include "app/loadingthread.h"

#include <QCoreApplication>

#include "app/loadingform.h"

void LoadingThread::run() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            auto* form = new TLoadingForm;
            LoadingForm = form;
            form->show();
        },
        Qt::BlockingQueuedConnection);
}
