/*
 * Keeps the program-wide Dialogs object in a function-local static that starts as a
 * ScriptedDialogs, so calls made before the GUI installs its own never block. The scripted version
 * logs every call in `shown` and pops queued answers, falling back to "no" or an empty file list.
 */
#include "app/dialogs.h"

namespace {
std::unique_ptr<Dialogs>& current() {
    static std::unique_ptr<Dialogs> d = std::make_unique<ScriptedDialogs>();
    return d;
}
}  // namespace

Dialogs& dialogs() {
    return *current();
}

std::unique_ptr<Dialogs> installDialogs(std::unique_ptr<Dialogs> d) {
    std::swap(current(), d);
    return d;
}

void ScriptedDialogs::information(const QString& text) {
    shown.append({QStringLiteral("information"), text});
}

bool ScriptedDialogs::yesNo(const QString& text) {
    shown.append({QStringLiteral("yesNo"), text});
    if (m_yesNo.empty()) return false;
    const bool a = m_yesNo.front();
    m_yesNo.pop_front();
    return a;
}

QString ScriptedDialogs::openFile(const QString& caption, const QString&) {
    shown.append({QStringLiteral("openFile"), caption});
    // value(0) gives an empty string when the queued list is empty or nothing is queued, which
    // callers read as cancelled.
    return nextFiles().value(0);
}

QStringList ScriptedDialogs::openFiles(const QString& caption, const QString&) {
    shown.append({QStringLiteral("openFiles"), caption});
    return nextFiles();
}

QString ScriptedDialogs::saveFile(const QString& caption, const QString&, const QString&) {
    shown.append({QStringLiteral("saveFile"), caption});
    return nextFiles().value(0);
}

QStringList ScriptedDialogs::nextFiles() {
    if (m_files.empty()) return {};
    QStringList f = m_files.front();
    m_files.pop_front();
    return f;
}

QStringList ScriptedDialogs::texts() const {
    QStringList t;
    for (const auto& s : shown) t.append(s.text);
    return t;
}
