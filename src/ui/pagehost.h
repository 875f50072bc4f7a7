#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QIcon;
class QLabel;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class THUETreeviewitem;

// The tab that holds the page of the selected object. Every object page is a
// hidden child of it; showing one hides the previous, so a selection costs the
// same whatever the number of pages.
class ObjectSlot : public QWidget {
    Q_OBJECT
public:
    explicit ObjectSlot(QWidget* parent = nullptr) : QWidget(parent) {}
    void setCurrent(QWidget* page);
    QWidget* current() const { return m_current; }
    // Shows, over the foot of the page, that its object has waited `ms` for
    // the bridge; hides it for ms < 0.
    void showWaiting(qint64 ms);
    QLabel* waitingNote() const { return m_waiting; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeWaitingNote();
    QPointer<QWidget> m_current;
    QLabel* m_waiting = nullptr;
};

// The navigation tree and the tab control: tree items, object pages and what a
// selection shows. The main window owns it; the bridge model reaches it through
// the application context.
class PageHost : public QObject {
    Q_OBJECT
public:
    PageHost(QTreeWidget* tree, QTabWidget* tabs, QWidget* home, QList<QWidget*> fixedTabs,
             const QList<QIcon>* images, QObject* parent = nullptr);

    QTreeWidget* tree() const { return m_tree; }
    QTabWidget* tabs() const { return m_tabs; }
    QWidget* home() const { return m_home; }
    const QList<QIcon>& images() const { return *m_images; }

    // A new hidden page titled `title`, owned by the host.
    QWidget* newPage(const QString& title);
    // Takes `page` in as a hidden object page titled `title`; returns it.
    QWidget* addObjectPage(QWidget* page, const QString& title);
    // A page's caption; shown at once when it is the page on view.
    void setPageTitle(QWidget* page, const QString& title);
    // Adds an item under `parent` (nullptr: top level) standing for `object`.
    THUETreeviewitem* addTreeItem(QTreeWidgetItem* parent, const QString& text, QObject* object);
    // Selects Home first, then frees the item and the page.
    void removeObject(QTreeWidgetItem* item, QWidget* page);

    // The tree's selection changed: hide the object page on view, show the new one.
    void selectionChanged();
    void selectHome();
    THUETreeviewitem* homeItem() const;
    // The object page on view, or nullptr.
    QWidget* currentPage() const;
    ObjectSlot* slot() const { return m_slot; }
    bool isFixedTab(QWidget* page) const;
    // Pages are laid out for this size (the tab control's page area).
    QSize pageSize() const;

    // A page says that it waits for the bridge once a request has been
    // outstanding this long.
    static constexpr int kWaitingShownAfterMs = 1000;

private:
    void hideSlot();
    void pollWaiting();

    QTreeWidget* m_tree;
    QTabWidget* m_tabs;
    QWidget* m_home;
    QList<QWidget*> m_fixed;
    const QList<QIcon>* m_images;
    ObjectSlot* m_slot;
    QPointer<QObject> m_shownObject;  // the model object whose page is on view
    QTimer m_waitPoll;
};
