/*
 * Holds the run's log: add stamps a line with the local time and appends it to memory and, while a
 * log file is open, to that file, both under logLock.
 */
#include "ui/logbook.h"

std::mutex& logLock() {
    static std::mutex lock;
    return lock;
}

LogBook& LogBook::instance() {
    static LogBook* book = new LogBook;  // lives until the process ends
    return *book;
}

QString LogBook::formatLine(const QTime& time, const QString& text) {
    // 09:05:03.042 gives "09:05:03:0042 - text"; the stamp is always 13 characters wide.
    return QStringLiteral("%1:%2:%3:%4 - %5")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(time.msec(), 4, 10, QLatin1Char('0'))
        .arg(text);
}

QString LogBook::add(const QString& text) {
    QString line;
    {
        std::lock_guard lock(logLock());
        line = formatLine(QTime::currentTime(), text);
        m_lines.append(line);
        if (m_file.isOpen()) {
            m_file.write(line.toUtf8());
            m_file.write("\n");
            m_file.flush();
        }
    }
    // Emitted after the lock is released: logLock is not recursive, so a slot that logs or reads
    // lines would otherwise deadlock.
    Q_EMIT lineAdded(line);
    return line;
}

QStringList LogBook::lines() const {
    std::lock_guard lock(logLock());
    return m_lines;
}

void LogBook::clear() {
    std::lock_guard lock(logLock());
    m_lines.clear();
}

bool LogBook::setLogFile(const QString& path) {
    std::lock_guard lock(logLock());
    if (m_file.isOpen()) m_file.close();
    if (path.isEmpty()) return true;
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}
