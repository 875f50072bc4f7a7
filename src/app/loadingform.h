#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

class BusyIndicator;

// The borderless window shown while the start-up sequence runs.
class TLoadingForm : public QWidget {
    Q_OBJECT
public:
    explicit TLoadingForm(QWidget* parent = nullptr);

    int Tag = 0;              // 1 after the first timer tick
    qint64 firstTickMs = -1;  // monotonic clock, ms; when Tag became 1

    QLabel* img1 = nullptr;
    QLabel* img2 = nullptr;
    BusyIndicator* wLoading = nullptr;
    QLabel* Label2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTimer* Timer1 = nullptr;

    void Timer1Timer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// Milliseconds on the monotonic clock.
qint64 monotonicMs();

// Set once the loading window exists; cleared when it goes away.
extern QPointer<TLoadingForm> LoadingForm;
