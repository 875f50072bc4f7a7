/*
 * Implements Dialogs with Qt's static, modal message boxes and file pickers. Every dialog gets the
 * active window as its parent and shares the same title or filter options.
 */
#include "app/qtdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {
// Returns null when no window of the application is active, and the dialog then opens without a
// parent.
QWidget* parentWindow() {
    return QApplication::activeWindow();
}

// Filters show their names ("MP3 files"), not the patterns behind them.
constexpr QFileDialog::Options kFilterOptions = QFileDialog::HideNameFilterDetails;
}  // namespace

void QtDialogs::information(const QString& text) {
    QMessageBox::information(parentWindow(), QStringLiteral("Lumora"), text);
}

// Any answer other than Yes gives false.
bool QtDialogs::yesNo(const QString& text) {
    return QMessageBox::question(parentWindow(), QStringLiteral("Lumora"), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// An empty directory lets Qt choose where the dialog opens. Cancelling returns an empty string,
// and the plural form returns an empty list.
QString QtDialogs::openFile(const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(parentWindow(), caption, {}, filter, nullptr,
                                        kFilterOptions);
}

QStringList QtDialogs::openFiles(const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileNames(parentWindow(), caption, {}, filter, nullptr,
                                         kFilterOptions);
}

QString QtDialogs::saveFile(const QString& caption, const QString& filter,
                            const QString& suggestedName) {
    return QFileDialog::getSaveFileName(parentWindow(), caption, suggestedName, filter, nullptr,
                                        kFilterOptions);
}
