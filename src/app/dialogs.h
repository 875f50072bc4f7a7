#pragma once

#include <QString>
#include <QStringList>
#include <deque>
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

// The program's dialogs; defaults to the Qt ones once the GUI installs them.
Dialogs& dialogs();
// Installs `d` (taking ownership) and returns the one it replaces.
std::unique_ptr<Dialogs> installDialogs(std::unique_ptr<Dialogs> d);

// Test double: records every text and returns queued answers (yes / no, file
// names). With the queue empty a question is answered "no" and a file dialog is
// cancelled, so a test never blocks.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString kind;  // "information", "yesNo", "openFile", "openFiles", "saveFile"
        QString text;
    };

    void information(const QString& text) override;
    bool yesNo(const QString& text) override;
    QString openFile(const QString& caption, const QString& filter) override;
    QStringList openFiles(const QString& caption, const QString& filter) override;
    QString saveFile(const QString& caption, const QString& filter,
                     const QString& suggestedName) override;

    void queueYesNo(bool answer) { m_yesNo.push_back(answer); }
    void queueFiles(QStringList files) { m_files.push_back(std::move(files)); }

    QList<Shown> shown;
    QStringList texts() const;

private:
    QStringList nextFiles();
    std::deque<bool> m_yesNo;
    std::deque<QStringList> m_files;
};
