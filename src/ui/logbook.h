#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <mutex>

// The process-wide log lock: guards formatting and appending a log line; the
// beat lighting also takes it around one update of its beat interval.
std::mutex& logLock();

// The run's log: time-stamped lines kept in memory and, when a log file is
// set, appended to it as they are written (flushed per line).
class LogBook : public QObject {
    Q_OBJECT
public:
    static LogBook& instance();

    // "hh:mm:ss:0mmm - text"
    static QString formatLine(const QTime& time, const QString& text);

    // Formats and appends a line stamped with the local time; returns it.
    QString add(const QString& text);
    QStringList lines() const;
    void clear();

    // Empty path: no file. Returns false (and keeps logging in memory) when it can't be opened.
    bool setLogFile(const QString& path);

Q_SIGNALS:
    void lineAdded(const QString& line);

private:
    LogBook() = default;
    QStringList m_lines;
    QFile m_file;
};
