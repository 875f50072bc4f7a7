// Every kind of page, built offscreen with the fonts this machine has: no two
// sibling controls overlap, nothing sticks out of its parent, and no text is
// wider than the room its control gives it. The main window grows.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "model/tfbulbmanuals.h"
#include "support/lumorafixture.h"
#include "ui/huetreeviewitem.h"

using namespace lumoratest;

namespace {
// Gives each widget a readable name for fault messages: its object name if set, else a label's
// text as label "…", else a button's quoted text, else its class name.
QString nameOf(const QWidget* w) {
    if (!w->objectName().isEmpty()) return w->objectName();
    if (const auto* l = qobject_cast<const QLabel*>(w)) return "label \"" + l->text() + "\"";
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return "\"" + b->text() + "\"";
    return QString::fromLatin1(w->metaObject()->className());
}

// Strips mnemonic ampersands the way the button draws its text. "&&" is first parked as \x01 so
// removing single "&" leaves it alone, then it turns back into one "&": "Save && &Quit" becomes
// "Save & Quit".
QString withoutMnemonic(QString text) {
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(u'&')
        .replace(QChar(1), u'&');
}

// Walks a page's widget tree and gathers one message per layout problem in faults, so a single
// test failure can report every problem at once.
class LayoutCheck {
public:
    QStringList faults;

    // The title begins the path that prefixes every message, such as "Home / label \"Version\"
    // sticks out of its parent".
    void page(QWidget* root, const QString& title) { container(root, title); }

private:
    // Checks the visible direct child widgets of c against c and against each other. It then
    // descends into scroll area contents, each tab page, and group boxes or plain QWidgets. Any
    // other child is checked only as a leaf.
    void container(QWidget* c, const QString& path) {
        QList<QWidget*> kids;
        for (QObject* o : c->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            // Separate windows and hidden widgets take no room in c's layout, so they are left out
            // of both geometry checks.
            if (w && !w->isWindow() && !w->isHidden()) kids << w;
        }
        for (int i = 0; i < kids.size(); ++i) {
            QWidget* k = kids[i];
            const QString where = path + " / " + nameOf(k);
            // A child's geometry is in its parent's coordinates, so it must lie inside the
            // parent's rect, which starts at 0,0.
            if (!c->rect().contains(k->geometry()))
                faults << where + QStringLiteral(" sticks out of its parent");
            // Each pair is compared once, because j starts after i. Rectangles that only share an
            // edge line do not intersect.
            for (int j = i + 1; j < kids.size(); ++j)
                if (k->geometry().intersects(kids[j]->geometry()))
                    faults << where + QStringLiteral(" overlaps ") + nameOf(kids[j]);
            text(k, where);
            if (auto* box = qobject_cast<QScrollArea*>(k)) {
                // A scroll area's own children are its viewport and scroll bars. The page content
                // is widget(), so that is what gets walked.
                if (box->widget()) container(box->widget(), where);
            } else if (auto* tabs = qobject_cast<QTabWidget*>(k)) {
                // When the bar prefers more width than the tab widget has, the tabs cannot all be
                // seen at once.
                if (tabs->tabBar()->sizeHint().width() > tabs->width())
                    faults << where + QStringLiteral(" hides tabs behind scroll arrows");
                for (int t = 0; t < tabs->count(); ++t)
                    container(tabs->widget(t), where + " [" + tabs->tabText(t) + "]");
            } else if (qobject_cast<QGroupBox*>(k) ||
                       k->metaObject() == &QWidget::staticMetaObject) {
                // Only exact QWidget instances are entered, not subclasses. Composite controls
                // such as lists are therefore not searched inside.
                container(k, where);
            }
        }
    }

    // Compares the room a text control has with what its text needs. Labels, push buttons, check
    // and radio buttons, and group box titles are checked; other widgets are ignored.
    void text(QWidget* w, const QString& where) {
        const QFontMetrics fm = w->fontMetrics();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // Rich text is skipped because fm.size would measure the markup as plain characters.
            if (l->text().isEmpty() || l->textFormat() == Qt::RichText) return;
            const QRect room = l->contentsRect();
            // A wrapping label may use as many lines as its width allows, so it needs the height
            // heightForWidth gives at the current width. A non-wrapping label needs the text's
            // full extent, and fm.size with flags 0 also counts its line breaks.
            const QSize need = l->wordWrap() ? QSize(room.width(), l->heightForWidth(room.width()))
                                             : fm.size(0, l->text());
            if (need.width() > room.width() || need.height() > room.height())
                faults << where + QStringLiteral(" needs %1 x %2 and has %3 x %4")
                                      .arg(need.width())
                                      .arg(need.height())
                                      .arg(room.width())
                                      .arg(room.height());
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            // The room the style leaves for the text inside the button's frame.
            QStyleOptionButton option;
            // initFrom takes state, rect and palette from the button but not its text, which the
            // next line sets.
            option.initFrom(b);
            option.text = b->text();
            const int room =
                b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b).width();
            // The width is measured without mnemonic markers, since those are never drawn.
            const int need = fm.horizontalAdvance(withoutMnemonic(b->text()));
            if (!b->text().isEmpty() && need > room)
                faults << where + QStringLiteral(" needs %1 and has %2").arg(need).arg(room);
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            // Both kinds passed a qobject_cast above, and both derive from QAbstractButton, so the
            // cast needs no further check.
            auto* check = static_cast<QAbstractButton*>(w);
            // The size hint includes the indicator and its spacing, so a hint wider than the
            // widget means the text is cut off.
            if (!check->text().isEmpty() && check->sizeHint().width() > check->width())
                faults << where + QStringLiteral(" needs %1 and has %2")
                                      .arg(check->sizeHint().width())
                                      .arg(check->width());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            // A fixed 16 pixels is added to the title's advance. A title 100 pixels wide therefore
            // needs a box at least 116 wide.
            const int need = fm.horizontalAdvance(g->title()) + 16;
            if (need > g->width())
                faults
                    << where +
                           QStringLiteral(" title needs %1 and has %2").arg(need).arg(g->width());
        }
    }
};

// Appends the item before its children, depth first, so every parent precedes its subtree in out.
void allItems(QTreeWidgetItem* item, QList<QTreeWidgetItem*>& out) {
    out << item;
    for (int i = 0; i < item->childCount(); ++i) allItems(item->child(i), out);
}
}  // namespace

class PageLayout : public LumoraFixture {
protected:
    // Collects every item of the main tree: each top-level item in order, followed by all its
    // descendants.
    QList<QTreeWidgetItem*> treeItems() const {
        QList<QTreeWidgetItem*> items;
        for (int i = 0; i < window->TTree->topLevelItemCount(); ++i)
            allItems(window->TTree->topLevelItem(i), items);
        return items;
    }
};

TEST_F(PageLayout, NoPageHasOverlappingControlsOrTextWiderThanItsRoom) {
    startBridges({"small", "small"});
    sim::Fault busy;  // the second bridge gives the "not loaded" page
    busy.kind = sim::FaultKind::HttpStatus;
    busy.method = "GET";
    // The ^ and $ anchor the pattern, so only the GET of the API root with this key fails; its
    // subpaths still answer.
    busy.path = std::string("^/api/") + sim::kLumoraKey + "$";
    sim(1).setFault(busy);
    startLumora();
    // Only the first bridge loads; the second is left as the not-loaded page checked below.
    ASSERT_EQ(window->bridges().size(), 1);

    LayoutCheck check;
    // Each main tab is made current before its page is walked, so it is measured as the user sees
    // it.
    for (QWidget* tab : {window->HOMETab, window->MUSICTab, window->LOGTab}) {
        window->Tabs->setCurrentWidget(tab);
        check.page(tab, window->Tabs->tabText(window->Tabs->indexOf(tab)));
    }
    QSet<QWidget*> seen;
    // Several tree items can show the same page. seen makes sure each page is checked only once,
    // and items with no page are skipped.
    for (QTreeWidgetItem* item : treeItems()) {
        select(item);
        QWidget* page = window->currentObjectPage();
        if (!page || seen.contains(page)) continue;
        seen << page;
        check.page(page, item->text(0));
    }
    // More than 50 distinct pages must have been walked.
    EXPECT_GT(seen.size(), 50);  // every light, group, schedule, scene, sensor and effect
    // and a light's manual input window, every tab of it
    select(bulb(1)->blBulbTreeItem);
    // Clicking the button opens the light's manual input window, which the assertion then requires
    // to be visible.
    QTest::mouseClick(bulb(1)->bManualInput, Qt::LeftButton);
    TfBulbManuals* manual = bulb(1)->FManualWindow;
    ASSERT_TRUE(manual && manual->isVisible());
    // The manual window is a separate top-level window, so it is walked as a root of its own.
    check.page(manual, manual->windowTitle());
    // All faults from every page are reported in one message, one per line.
    EXPECT_TRUE(check.faults.isEmpty()) << check.faults.join('\n').toStdString();

    Tbulb* unreachable = bulb(16);
    select(unreachable->blBulbTreeItem);
    // Light 16 must show its unreachable marker before the screenshot is kept.
    ASSERT_FALSE(unreachable->iUnReachable->isHidden());
    keepScreenshot(window.get(), "light-page-unreachable");
}

TEST_F(PageLayout, TheWindowGrowsAndTheTreeAndPagesFollow) {
    startBridges({"large"});
    startLumora();
    // The window starts at its design size, which is also its minimum, so it can only grow.
    ASSERT_EQ(window->size(), TMainForm::kDesignSize);
    EXPECT_EQ(window->minimumSize(), TMainForm::kDesignSize);
    Tbulb* l = bridge()->Bulbs.value(20);
    ASSERT_NE(l, nullptr);
    select(l->blBulbTreeItem);
    const QRect treeBefore = window->TTree->geometry();
    const QSize boxBefore = l->BulbScrollBox->size();

    // processEvents lets the layouts apply the new size before any geometry is read.
    window->resize(1400, 900);
    QCoreApplication::processEvents();
    EXPECT_GT(window->TTree->width(), treeBefore.width());
    // Tree and tabs each fill the height less 16 pixels. The tabs end 7 pixels inside the right
    // edge, because right() is x + width - 1, so 1393.
    EXPECT_EQ(window->TTree->height(), 900 - 16);
    EXPECT_EQ(window->Tabs->geometry().right(), 1400 - 7);
    EXPECT_EQ(window->Tabs->height(), 900 - 16);
    EXPECT_GT(window->TTree->geometry().right(), treeBefore.right());
    // The tree grows to the right yet stays clear of the tab widget.
    EXPECT_LT(window->TTree->geometry().right(), window->Tabs->x());
    ASSERT_EQ(window->currentObjectPage(), l->BulbTabControl.data());
    EXPECT_GT(l->BulbScrollBox->width(), boxBefore.width());
    EXPECT_GT(l->BulbScrollBox->height(), boxBefore.height());
    // The enlarged scroll box still fits inside its tab control.
    EXPECT_LE(l->BulbScrollBox->geometry().right(), l->BulbTabControl->width());
    EXPECT_LE(l->BulbScrollBox->geometry().bottom(), l->BulbTabControl->height());

    // Names the tree cuts can be read in full.
    for (QTreeWidgetItem* item : treeItems())
        EXPECT_EQ(item->toolTip(0), item->text(0)) << item->text(0).toStdString();
    // The maximised window is kept as a screenshot after its events are processed.
    window->showMaximized();
    QCoreApplication::processEvents();
    keepScreenshot(window.get(), "main-window-maximised-large");
}
