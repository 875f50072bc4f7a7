#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// Every message box and file dialog goes through this, so tests can script
// the answers instead of blocking on a modal window.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void information(const QString& text) = 0;
    virtual bool yesNo(const QString& text) = 0;
    // Empty result: cancelled.
    virtual QString openFile(const QString& caption, const QString& filter) = 0;
    virtual QStringList openFiles(const QString& caption, const QString& filter) = 0;
    virtual QString saveFile(const QString& caption, const QString& filter,
                             const QString& suggestedName) = 0;
};

// The program's dialogs: the Qt ones in the program (installed by its entry),
// a scripted double in tests. There is no silent default: until some are
// installed, every call is reported on stderr as a fault and answered with
// "no" or "cancel".
Dialogs& dialogs();
// Installs `d` (taking ownership) and returns the one it replaces.
std::unique_ptr<Dialogs> installDialogs(std::unique_ptr<Dialogs> d);
