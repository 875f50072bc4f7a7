// lumora-lamp-panel: shows the lamps of one or more bridges in their current
// colour and brightness, polling each bridge's datastore a few times a second.
#include "bridgewatcher.h"
#include "lamppanelview.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

const char* kHelp =
    R"(Usage: lumora-lamp-panel --key KEY --bridge ADDRESS [--bridge ADDRESS ...] [options]

Shows every lamp of the given bridges with its name, in its current colour and
brightness; lamps that are off or cannot be reached are grey.

  --bridge ADDRESS   a bridge as IP or IP:PORT (repeatable)
  --key KEY          the user name to read the bridges with
  --interval MS      time between polls of a bridge (default 250)
  --timeout MS       longest wait for one reply (default 1500)
  --columns N        lamps per row the window is sized for (default 5)
  --screenshot FILE  save the whole panel as PNG once every bridge answered
                     (or after the time-out), then quit

The window opens at the right edge of the screen.
)";

// Prints the message to stderr and returns 2, which main passes on as the exit status for every
// bad or missing option.
int usage(const QString& message) {
    std::fprintf(stderr, "lumora-lamp-panel: %s\nTry --help.\n", qPrintable(message));
    return 2;
}

bool validAddress(const QString& a) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{1,3}\\.){3}\\d{1,3}(:\\d{1,5})?$|^localhost(:\\d{1,5})?$"));
    if (!form.match(a).hasMatch()) return false;
    // The pattern allows at most one colon, so this finds the port separator.
    const int colon = a.indexOf(QLatin1Char(':'));
    return colon < 0 || (a.mid(colon + 1).toInt() > 0 && a.mid(colon + 1).toInt() <= 65535);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumora-lamp-panel"));

    QStringList bridges;
    QString key, screenshot;
    int interval = 250, timeout = 1500, columns = 5;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Takes the next argument as this option's value and moves i past it. It returns false
        // when the option is the last argument, so a trailing "--key" gets the usage error.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size()) return false;
            out = args.at(++i);
            return true;
        };
        QString v;
        bool ok = false;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == QLatin1String("--bridge")) {
            if (!value(v) || !validAddress(v))
                return usage(QStringLiteral("--bridge needs IP or IP:PORT"));
            bridges << v;
        } else if (a == QLatin1String("--key")) {
            static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
            if (!value(key) || !form.match(key).hasMatch())
                return usage(QStringLiteral("--key needs letters, digits, '-' or '_'"));
        } else if (a == QLatin1String("--interval")) {
            // The comma expression stores the parsed number and then tests ok, so text like "abc"
            // fails. "--interval 40" parses but is below 50 and is refused.
            if (!value(v) || (interval = v.toInt(&ok), !ok) || interval < 50 || interval > 60000)
                return usage(QStringLiteral("--interval needs 50 to 60000 milliseconds"));
        } else if (a == QLatin1String("--timeout")) {
            if (!value(v) || (timeout = v.toInt(&ok), !ok) || timeout < 100 || timeout > 60000)
                return usage(QStringLiteral("--timeout needs 100 to 60000 milliseconds"));
        } else if (a == QLatin1String("--columns")) {
            if (!value(v) || (columns = v.toInt(&ok), !ok) || columns < 1 || columns > 20)
                return usage(QStringLiteral("--columns needs 1 to 20"));
        } else if (a == QLatin1String("--screenshot")) {
            if (!value(screenshot) || screenshot.isEmpty())
                return usage(QStringLiteral("--screenshot needs a file"));
        } else {
            return usage(QStringLiteral("unknown option %1").arg(a));
        }
    }
    // Both are required; a missing --bridge is reported before a missing --key.
    if (bridges.isEmpty()) return usage(QStringLiteral("no --bridge given"));
    if (key.isEmpty()) return usage(QStringLiteral("no --key given"));

    QScrollArea window;
    auto* view = new LampPanelView;
    QList<BridgeWatcher*> watchers;
    for (const QString& address : bridges) {
        // Each watcher is a child of the window and is destroyed with it. The view passes to the
        // scroll area through setWidget.
        auto* w = new BridgeWatcher(address, key, &window);
        w->setTimeout(timeout);
        view->addBridge(w);
        watchers << w;
    }
    window.setWidget(view);
    window.setWidgetResizable(true);
    window.setFrameShape(QFrame::NoFrame);
    window.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.setStyleSheet(QStringLiteral("QScrollArea { background: #0b0d11; }"));
    window.setWindowTitle(QStringLiteral("Lumora lamp panel"));
    // The columns are set before fit, so the first size hint already reflects them.
    view->setPreferredColumns(columns);
    // As tall as the lamps need, as far as the screen allows; at the right edge,
    // so that it stands beside the program's window.
    auto fit = [&window, view] {
        const QRect free =
            window.screen() ? window.screen()->availableGeometry() : QRect(0, 0, 1280, 800);
        const int needed = view->heightForWidth(view->sizeHint().width());
        // Leaves 40 pixels of the screen's free height unused.
        const int height = std::min(needed, free.height() - 40);
        // Room for the scroll bar only when the lamps do not fit.
        const int width =
            view->sizeHint().width() +
            (needed > height ? window.style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
        window.resize(width, height);
        // Places the window 8 pixels from the right and top edges of the free area, but never left
        // of its left edge.
        window.move(std::max(free.left(), free.right() - window.frameGeometry().width() - 8),
                    free.top() + 8);
    };
    // This first fit runs before any lamps are known; it runs again once each bridge first
    // answers.
    fit();
    // Sized once more when the lamps are first known.
    for (BridgeWatcher* w : watchers) {
        // The connection is held in a shared_ptr so that the lambda can disconnect itself. Each
        // bridge's first change with a readable datastore refits the window once; later changes
        // are ignored.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(w, &BridgeWatcher::changed, &window, [fit, once, w] {
            if (!w->view().answering) return;
            QObject::disconnect(*once);
            fit();
        });
    }
    window.show();
    // Polling starts only after the window is shown.
    for (BridgeWatcher* w : watchers) w->start(interval);

    if (!screenshot.isEmpty()) {
        auto save = [view, screenshot] {
            // A failed write ends the run with exit status 1; a successful save quits with 0.
            if (!view->grab().save(screenshot)) {
                std::fprintf(stderr, "lumora-lamp-panel: cannot write %s\n",
                             qPrintable(screenshot));
                QApplication::exit(1);
                return;
            }
            QApplication::quit();
        };
        auto* check = new QTimer(&window);
        // Every 50 ms, checks whether every bridge has answered, then stops the timer and saves.
        // watchers is captured by reference, which holds because it lives in main until exec
        // returns.
        QObject::connect(check, &QTimer::timeout, &window, [save, &watchers, check] {
            for (BridgeWatcher* w : watchers)
                if (!w->view().answering) return;
            check->stop();
            save();
        });
        check->start(50);
        // Fallback: saves whatever is shown once the reply time-out plus 500 ms has passed, even
        // if some bridge never answered.
        QTimer::singleShot(timeout + 500, &window, save);
    }
    return QApplication::exec();
}
