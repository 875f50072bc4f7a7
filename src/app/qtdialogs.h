/*
 * Declares the Qt-backed implementation of Dialogs, in which each override shows a modal dialog
 * and returns only once the user has answered it.
 */
#pragma once

#include "ui/dialogs.h"

// The real message boxes and file dialogs.
class QtDialogs : public Dialogs {
public:
    void information(const QString& text) override;
    bool yesNo(const QString& text) override;
    QString openFile(const QString& caption, const QString& filter) override;
    QStringList openFiles(const QString& caption, const QString& filter) override;
    QString saveFile(const QString& caption, const QString& filter,
                     const QString& suggestedName) override;
};
