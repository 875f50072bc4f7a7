/*
 * Builds the frameless loading window (logo, lettering, busy dots and a status line over a
 * vertical gradient) and publishes it through the guarded pointer LoadingForm, which turns null
 * once the window is deleted. A 750 ms timer sets Tag and records the time on its first tick,
 * which startLumora waits for, and closes the window once the main window is visible with Tag 0;
 * closing deletes it.
 */
#include "app/loadingform.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <chrono>

#include "app/busyindicator.h"
#include "app/mainform.h"
#include "ui/artwork.h"

QPointer<TLoadingForm> LoadingForm;

qint64 monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TLoadingForm::TLoadingForm(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Window) {
    setObjectName(QStringLiteral("LoadingForm"));
    setWindowTitle(QStringLiteral("Loading Lumora"));
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::WaitCursor);
    setWindowIcon(lumoraWindowIcon());

    img1 = new QLabel(this);
    img1->setGeometry(8, 8, 128, 128);
    img1->setPixmap(lumoraLogo(128));
    img2 = new QLabel(this);
    img2->setGeometry(136, 8, 447, 134);
    img2->setPixmap(lumoraLettering(QSize(447, 134)));

    wLoading = new BusyIndicator(this);
    wLoading->setGeometry(8, 158, 25, 17);
    wLoading->setRunning(true);

    Label2 = new QLabel(QStringLiteral("%details%"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(32, 156, 537, 21);
    QFont f = Label2->font();
    f.setBold(true);
    f.setPointSize(22);
    Label2->setFont(f);
    Label2->setStyleSheet(QStringLiteral("color: yellow; background: transparent;"));
    // A 22 point line is taller than 21 pixels; let it show whole.
    Label2->setMinimumHeight(21);
    Label2->adjustSize();
    // Re-centres the label on its 21-pixel row: a hint 31 pixels tall moves it up 5 pixels and
    // makes it 31 high.
    Label2->setGeometry(32, 156 - (Label2->sizeHint().height() - 21) / 2, 537,
                        qMax(21, Label2->sizeHint().height()));

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(208, 114, 297, 20);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    Timer1 = new QTimer(this);
    Timer1->setInterval(750);
    connect(Timer1, &QTimer::timeout, this, &TLoadingForm::Timer1Timer);
    Timer1->start();

    // On creation: empty the status line, height 200.
    Label2->clear();
    resize(590, 200);
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->availableGeometry();
        // Centring uses a height of 181 rather than the 200 just set, close to the 182 the first
        // tick shrinks it to.
        move(g.center() - QPoint(590 / 2, 181 / 2));
    }
}

void TLoadingForm::Timer1Timer() {
    if (Tag == 0) {
        Tag = 1;
        firstTickMs = monotonicMs();
    }
    // Every tick sets the height to 182, so the 200 given at creation lasts only until the first
    // tick.
    resize(width(), 182);
    if (MainForm && MainForm->Tag == 0 && MainForm->isVisible()) {
        Timer1->stop();
        close();
    }
}

void TLoadingForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Stops run from the bottom edge (0) to the top edge (1).
    QLinearGradient g(0, height(), 0, 0);
    g.setColorAt(0.0, Qt::black);
    g.setColorAt(0.0192, QColor(0x28, 0xF3, 0xFF));
    g.setColorAt(0.1474, Qt::black);
    g.setColorAt(0.1699, QColor(0x09, 0x00, 0x77));
    g.setColorAt(0.9679, QColor(0x19, 0x26, 0xA9));
    g.setColorAt(0.9872, Qt::black);
    g.setColorAt(1.0, Qt::black);
    p.fillRect(rect(), g);
}

void TLoadingForm::closeEvent(QCloseEvent* event) {
    Timer1->stop();
    event->accept();  // WA_DeleteOnClose frees the window
}
