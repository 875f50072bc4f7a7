#include "ui/dialogs.h"

#include <QtGlobal>

namespace {
// Stands in only until an entry point installs the real dialogs; a call here
// is a fault of that entry point, told loudly rather than answered silently.
class MissingDialogs : public Dialogs {
public:
    void information(const QString& text) override { report("information", text); }
    bool yesNo(const QString& text) override {
        report("yes/no question", text);
        return false;
    }
    QString openFile(const QString& caption, const QString&) override {
        report("open-file dialog", caption);
        return {};
    }
    QStringList openFiles(const QString& caption, const QString&) override {
        report("open-files dialog", caption);
        return {};
    }
    QString saveFile(const QString& caption, const QString&, const QString&) override {
        report("save-file dialog", caption);
        return {};
    }

private:
    static void report(const char* kind, const QString& text) {
        qCritical("Lumora: a %s was asked for before any dialogs were installed: %s", kind,
                  qPrintable(text));
    }
};

std::unique_ptr<Dialogs>& current() {
    static std::unique_ptr<Dialogs> d;
    return d;
}
}  // namespace

Dialogs& dialogs() {
    static MissingDialogs missing;
    return current() ? *current() : missing;
}

std::unique_ptr<Dialogs> installDialogs(std::unique_ptr<Dialogs> d) {
    std::swap(current(), d);
    return d;
}
