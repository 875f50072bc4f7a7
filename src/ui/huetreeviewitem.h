#pragma once

#include <QObject>
#include <QPointer>
#include <QTreeWidgetItem>

class QWidget;

// What a tree item can stand for besides a tab page: a model object with a page
// of its own. Selecting its item shows the page (built on first use) and calls
// selectedInTree().
class TreeObject {
public:
    virtual ~TreeObject() = default;
    virtual QWidget* objectPage() = 0;
    virtual void selectedInTree() {}
    // How long the oldest request of the page's object has waited for the
    // bridge's reply, in ms; -1 when none is outstanding.
    virtual qint64 requestWaitingMs() const { return -1; }
};

// A tree item carrying a reference (not ownership) to what it stands for.
class THUETreeviewitem : public QTreeWidgetItem {
public:
    THUETreeviewitem(const QString& text, QObject* object);
    QPointer<QObject> fObject;
};
