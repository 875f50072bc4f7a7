#pragma once

#include <QThread>

// Lives only until the loading window exists: it has the GUI thread create and
// show the window, and waits for that.
class LoadingThread : public QThread {
    Q_OBJECT
protected:
    void run() override;
};
