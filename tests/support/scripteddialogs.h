#pragma once

// Test double for the program's dialogs: records every text and returns queued
// answers (yes / no, file names). With the queue empty a question is answered
// "no" and a file dialog is cancelled, so a test never blocks.
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>

#include "ui/dialogs.h"

class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString kind;  // "information", "yesNo", "openFile", "openFiles", "saveFile"
        QString text;
    };

    void information(const QString& text) override {
        shown.append({QStringLiteral("information"), text});
    }
    bool yesNo(const QString& text) override {
        shown.append({QStringLiteral("yesNo"), text});
        if (m_yesNo.empty()) return false;
        const bool answer = m_yesNo.front();
        m_yesNo.pop_front();
        return answer;
    }
    QString openFile(const QString& caption, const QString&) override {
        shown.append({QStringLiteral("openFile"), caption});
        return nextFiles().value(0);
    }
    QStringList openFiles(const QString& caption, const QString&) override {
        shown.append({QStringLiteral("openFiles"), caption});
        return nextFiles();
    }
    QString saveFile(const QString& caption, const QString&, const QString&) override {
        shown.append({QStringLiteral("saveFile"), caption});
        return nextFiles().value(0);
    }

    void queueYesNo(bool answer) { m_yesNo.push_back(answer); }
    void queueFiles(QStringList files) { m_files.push_back(std::move(files)); }

    QList<Shown> shown;
    QStringList texts() const {
        QStringList t;
        for (const auto& s : shown) t.append(s.text);
        return t;
    }

private:
    QStringList nextFiles() {
        if (m_files.empty()) return {};
        QStringList f = m_files.front();
        m_files.pop_front();
        return f;
    }
    std::deque<bool> m_yesNo;
    std::deque<QStringList> m_files;
};
