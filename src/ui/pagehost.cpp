/*
 * Shows object pages in one extra tab of the tab control: every object page is a hidden child of
 * the ObjectSlot, which shows one at a time sized to fill it. selectionChanged maps the tree's
 * current item to a fixed tab, to a page, or to a TreeObject's page. For a TreeObject it then
 * polls every 250 ms how long its request has waited, and lays a note over the page's foot once
 * that reaches kWaitingShownAfterMs.
 */
#include "ui/pagehost.h"

#include <QLabel>
#include <QResizeEvent>
#include <QTabWidget>
#include <QTreeWidget>

#include "ui/huetreeviewitem.h"

void ObjectSlot::setCurrent(QWidget* page) {
    if (m_current == page) return;
    if (m_current) m_current->hide();
    m_current = page;
    if (page) {
        // The page fills the slot; resizeEvent keeps it that way afterwards.
        page->setGeometry(rect());
        page->show();
    }
}

void ObjectSlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_current) m_current->setGeometry(rect());
    placeWaitingNote();
}

void ObjectSlot::showWaiting(qint64 ms) {
    // A negative value only hides the note; the label is kept for later calls.
    if (ms < 0) {
        if (m_waiting) m_waiting->hide();
        return;
    }
    if (!m_waiting) {
        m_waiting = new QLabel(this);
        m_waiting->setObjectName(QStringLiteral("lWaitingForBridge"));
        m_waiting->setAutoFillBackground(true);
        m_waiting->setMargin(3);
        QPalette p = m_waiting->palette();
        p.setColor(QPalette::Window, QColor(0xff, 0xf0, 0xb0));
        p.setColor(QPalette::WindowText, Qt::black);
        m_waiting->setPalette(p);
    }
    m_waiting->setText(QStringLiteral("Waiting for the bridge: no reply for %1 s. What this page "
                                      "shows may be out of date.")
                           .arg(ms / 1000));
    placeWaitingNote();
    m_waiting->show();
    // Raised so the note stays above the page, which is also a child of the slot.
    m_waiting->raise();
}

void ObjectSlot::placeWaitingNote() {
    if (!m_waiting) return;
    const int h = m_waiting->sizeHint().height();
    m_waiting->setGeometry(0, height() - h, width(), h);
}

PageHost::PageHost(QTreeWidget* tree, QTabWidget* tabs, QWidget* home, QList<QWidget*> fixedTabs,
                   const QList<QIcon>* images, QObject* parent)
    : QObject(parent),
      m_tree(tree),
      m_tabs(tabs),
      m_home(home),
      m_fixed(std::move(fixedTabs)),
      m_images(images),
      m_slot(new ObjectSlot) {
    m_slot->setObjectName(QStringLiteral("ObjectPageTab"));
    m_waitPoll.setInterval(250);
    connect(&m_waitPoll, &QTimer::timeout, this, [this] { pollWaiting(); });
    // The slot's tab is hidden until a selection shows a page in it.
    const int index = m_tabs->addTab(m_slot, QString());
    m_tabs->setTabVisible(index, false);
}

QWidget* PageHost::newPage(const QString& title) {
    return addObjectPage(new QWidget, title);
}

QWidget* PageHost::addObjectPage(QWidget* page, const QString& title) {
    page->hide();
    // Parented to the slot, because selectionChanged shows only pages whose parent is the slot.
    page->setParent(m_slot);
    page->setWindowTitle(title);
    return page;
}

void PageHost::setPageTitle(QWidget* page, const QString& title) {
    if (!page) return;
    page->setWindowTitle(title);
    if (m_slot->current() == page) m_tabs->setTabText(m_tabs->indexOf(m_slot), title);
}

THUETreeviewitem* PageHost::addTreeItem(QTreeWidgetItem* parent, const QString& text,
                                        QObject* object) {
    auto* item = new THUETreeviewitem(text, object);
    if (parent)
        parent->addChild(item);
    else
        m_tree->addTopLevelItem(item);
    return item;
}

bool PageHost::isFixedTab(QWidget* page) const {
    return m_fixed.contains(page);
}

QSize PageHost::pageSize() const {
    // The tab control's page area: its size less the tab strip and frame.
    const QSize size = m_tabs->size();
    // A fixed allowance for the strip and frame: a 593 x 529 control gives 587 x 503.
    return {size.width() - 6, size.height() - 26};
}

void PageHost::pollWaiting() {
    // The object may be gone by now; the QPointer then yields null and polling stops.
    auto* model = dynamic_cast<TreeObject*>(m_shownObject.data());
    if (!model || !currentPage()) {
        m_waitPoll.stop();
        m_slot->showWaiting(-1);
        return;
    }
    const qint64 ms = model->requestWaitingMs();
    // Below one second the note stays hidden; 1500 ms shows it as "1 s".
    m_slot->showWaiting(ms >= kWaitingShownAfterMs ? ms : -1);
}

void PageHost::hideSlot() {
    m_waitPoll.stop();
    m_shownObject.clear();
    m_slot->showWaiting(-1);
    m_slot->setCurrent(nullptr);
    m_tabs->setTabVisible(m_tabs->indexOf(m_slot), false);
}

QWidget* PageHost::currentPage() const {
    return m_tabs->isTabVisible(m_tabs->indexOf(m_slot)) ? m_slot->current() : nullptr;
}

void PageHost::selectionChanged() {
    // The object page on view goes; the fixed tabs always stay.
    if (m_tabs->currentWidget() == m_slot || m_slot->current()) hideSlot();

    auto* item = dynamic_cast<THUETreeviewitem*>(m_tree->currentItem());
    if (!item || !item->fObject) return;

    QObject* object = item->fObject.data();
    if (auto* w = qobject_cast<QWidget*>(object); w && isFixedTab(w)) {
        m_tabs->setCurrentWidget(w);
        return;
    }
    QWidget* page = nullptr;
    TreeObject* model = nullptr;
    // A page placed in the tree directly is shown as it is, with no polling and no selectedInTree
    // call.
    if (auto* w = qobject_cast<QWidget*>(object); w && w->parentWidget() == m_slot) {
        page = w;
    } else if ((model = dynamic_cast<TreeObject*>(object))) {
        page = model->objectPage();
    }
    // Anything that is not a page taken in by addObjectPage, or a null page, leaves the slot
    // hidden and the current tab as it was.
    if (!page || page->parentWidget() != m_slot) return;

    const int index = m_tabs->indexOf(m_slot);
    m_tabs->setTabText(index, page->windowTitle());
    m_slot->setCurrent(page);
    m_tabs->setTabVisible(index, true);
    m_tabs->setCurrentIndex(index);
    // Only model objects are told of the selection and polled, on every selection and not just the
    // first.
    if (model) {
        model->selectedInTree();
        m_shownObject = object;
        m_waitPoll.start();
    }
}

THUETreeviewitem* PageHost::homeItem() const {
    // Home is taken to be the first top-level item.
    return m_tree->topLevelItemCount() > 0
               ? dynamic_cast<THUETreeviewitem*>(m_tree->topLevelItem(0))
               : nullptr;
}

void PageHost::selectHome() {
    m_tabs->setCurrentWidget(m_home);
    if (THUETreeviewitem* home = homeItem()) m_tree->setCurrentItem(home);
}

void PageHost::removeObject(QTreeWidgetItem* item, QWidget* page) {
    // Home is selected before the item goes, so the selection does not rest on the item being
    // deleted.
    selectHome();
    delete item;
    if (page && page->parentWidget() == m_slot) {
        // A page still on view empties the slot first, so the slot never holds a page queued for
        // deletion.
        if (m_slot->current() == page) hideSlot();
        page->hide();
        page->deleteLater();
    }
}
