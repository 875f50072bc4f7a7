#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "ui/huetreeviewitem.h"

class PageHost;

// One of a bridge's category pages ("Lights", "Groups", ...): a tree object
// whose page is built, by the bridge, the first time it is shown.
class CategoryPage : public QObject, public TreeObject {
    Q_OBJECT
public:
    using Builder = std::function<void(QWidget* page)>;
    CategoryPage(PageHost& host, QString title, Builder build, QObject* parent = nullptr);

    QWidget* objectPage() override;
    qint64 requestWaitingMs() const override { return m_waiting ? m_waiting() : -1; }
    // What requestWaitingMs() answers.
    void setWaiting(std::function<qint64()> waiting) { m_waiting = std::move(waiting); }
    // The page if it has been built, else nullptr.
    QWidget* builtPage() const { return m_page; }
    QString title() const { return m_title; }

private:
    PageHost& m_host;
    QString m_title;
    Builder m_build;
    QPointer<QWidget> m_page;
    std::function<qint64()> m_waiting;
};
