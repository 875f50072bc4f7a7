/*
 * Builds the Debug tab's controls on a framed scroll box and connects four of its buttons. One
 * button turns every widget in the window that carries the template tag into declaration and
 * creation text. One fills a memo with generated demo text, and one reloads the lights of the
 * bridge that firstBridge finds. The last lists the tabs and dumps one tab's controls into Memo4.
 * describe turns any object into a workbench ControlInfo, which the workbench functions render as
 * text, and skipped decides what the dump leaves out.
 */
#include "devtools/debugtab.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <exception>

#include "devtools/misctab.h"
#include "devtools/workbench.h"
#include "model/appcontext.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "ui/dialogs.h"

using workbench::ControlInfo;

namespace {

// Value of the "Tag" property that marks template controls. Widgets that never had the property
// read as 0, so Button4Click never picks them up.
constexpr int kTemplateTag = 14;

QPlainTextEdit* memo(QWidget* parent, const QString& name, const QRect& geometry) {
    auto* m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    m->setGeometry(geometry);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    return m;
}

// Only a position is given, so adjustSize sizes the label to its text; the tag makes Button4Click
// include it.
QLabel* templateLabel(QWidget* parent, const QString& name, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(x, y);
    l->adjustSize();
    l->setProperty("Tag", kTemplateTag);
    return l;
}

// Every object gets its name and class name. Only widgets add geometry, and only the recognised
// widget kinds add text, a range or a check state.
ControlInfo describe(const QObject* object) {
    ControlInfo c;
    c.name = object->objectName();
    c.className = QString::fromLatin1(object->metaObject()->className());
    const auto* w = qobject_cast<const QWidget*>(object);
    if (!w) return c;
    c.x = w->x();
    c.y = w->y();
    c.width = w->width();
    c.height = w->height();
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        c.kind = ControlInfo::Kind::Label;
        c.text = l->text();
    } else if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
        c.kind = ControlInfo::Kind::Edit;
        c.text = e->text();
    } else if (const auto* cb = qobject_cast<const QCheckBox*>(w)) {
        c.kind = ControlInfo::Kind::CheckBox;
        c.text = cb->text();
        c.checked = cb->isChecked();
    } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        c.kind = ControlInfo::Kind::Button;
        c.text = b->text();
    } else if (const auto* s = qobject_cast<const QAbstractSlider*>(w)) {
        c.kind = ControlInfo::Kind::TrackBar;
        c.min = s->minimum();
        c.max = s->maximum();
        c.value = s->value();
    } else if (const auto* n = qobject_cast<const QSpinBox*>(w)) {
        c.kind = ControlInfo::Kind::NumberBox;
        c.min = n->minimum();
        c.max = n->maximum();
        c.value = n->value();
    } else if (qobject_cast<const QAbstractItemView*>(w)) {
        c.kind = ControlInfo::Kind::ListBox;
        // A view on which the dynamic "ShowCheckboxes" property was never set reads as false.
        c.showCheckboxes = w->property("ShowCheckboxes").toBool();
    }
    return c;
}

// Combo boxes, list boxes and images are left out of the dump.
bool skipped(const QObject* object) {
    if (qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractItemView*>(object))
        return true;
    const auto* l = qobject_cast<const QLabel*>(object);
    // A label is left out only when it holds a non-null pixmap; text labels are dumped.
    return l && !l->pixmap().isNull();
}

}  // namespace

DebugTab::DebugTab(QWidget* tab, QWidget* window, QTabWidget* tabs, AppContext& context)
    : QObject(tab), m_window(window), m_tabs(tabs), m_context(context) {
    using namespace pagekit;
    FramedScrollBox1 = scrollBox(tab, QRect(0, 0, 585, 497), QStringLiteral("FramedScrollBox1"));
    FramedScrollBox1->setFrameShape(QFrame::StyledPanel);
    QWidget* box = content(FramedScrollBox1);

    Button1 =
        button(box, QRect(8, 8, 80, 24), QStringLiteral("Button1"), QStringLiteral("Button1"));
    Button1->setEnabled(false);
    Button1->setToolTip(QStringLiteral("No action is attached to this button."));
    Button4 =
        button(box, QRect(96, 8, 80, 24), QStringLiteral("Button4"), QStringLiteral("Button4"));
    Button4->setToolTip(QStringLiteral("Writes the code that builds the template controls."));
    btn1 =
        button(box, QRect(184, 8, 100, 24), QStringLiteral("Generate ToL"), QStringLiteral("btn1"));
    b1 = button(box, QRect(292, 8, 190, 24), QStringLiteral("(Re)load bulbs of bridge 1"),
                QStringLiteral("b1"));
    Button2 =
        button(box, QRect(490, 8, 80, 24), QStringLiteral("Button2"), QStringLiteral("Button2"));
    Button2->setToolTip(QStringLiteral("Lists the controls of the first visible tab."));

    Memo1 = memo(box, QStringLiteral("Memo1"), QRect(8, 40, 180, 150));
    Memo2 = memo(box, QStringLiteral("Memo2"), QRect(196, 40, 180, 150));
    mmo1 = memo(box, QStringLiteral("mmo1"), QRect(384, 40, 186, 150));
    Memo4 = memo(box, QStringLiteral("Memo4"), QRect(8, 198, 368, 200));
    Edit13 = new QLineEdit(box);
    Edit13->setObjectName(QStringLiteral("Edit13"));
    Edit13->setGeometry(384, 198, 186, 24);

    // Templates for the control-text generator.
    auto* templates = new QGroupBox(box);
    templates->setObjectName(QStringLiteral("gbxTemplates"));
    templates->setGeometry(384, 230, 186, 168);
    lZGPSWITCH_description = templateLabel(templates, QStringLiteral("lZGPSWITCH_description"),
                                           QStringLiteral("HUE Tap configuration"), 8, 8);
    lZGPSWITCH_name =
        templateLabel(templates, QStringLiteral("lZGPSWITCH_name"), QStringLiteral("Name:"), 8, 34);
    edtZGPSWITCH_name = new QLineEdit(templates);
    edtZGPSWITCH_name->setObjectName(QStringLiteral("edtZGPSWITCH_name"));
    edtZGPSWITCH_name->setGeometry(60, 30, 116, 24);
    // The edit carries the same tag as the labels, so the generator emits it along with them.
    edtZGPSWITCH_name->setProperty("Tag", kTemplateTag);
    QLabel** buttons[] = {&lZGPSWITCH_button1, &lZGPSWITCH_button2, &lZGPSWITCH_button3,
                          &lZGPSWITCH_button4};
    // Four labels 26 pixels apart: i = 0 to 3 gives y = 62, 88, 114, 140, stored through the
    // pointer array into lZGPSWITCH_button1 to 4.
    for (int i = 0; i < 4; ++i)
        *buttons[i] = templateLabel(templates, QStringLiteral("lZGPSWITCH_button%1").arg(i + 1),
                                    QStringLiteral("Button %1:").arg(i + 1), 8, 62 + 26 * i);
    fit(FramedScrollBox1);

    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    connect(b1, &QPushButton::clicked, this, [this] { b1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

// findChildren searches all descendants of the window, so a tagged widget anywhere counts. Each
// one gets a declaration line in Memo1 and its creation lines, parented to the fixed scroll-box
// name, in Memo2.
void DebugTab::Button4Click() {
    const QString parentName = QStringLiteral("sensor_Philips_ZGPSWITCH_scrollbox");
    for (QWidget* w : m_window->findChildren<QWidget*>()) {
        if (w->property("Tag").toInt() != kTemplateTag) continue;
        // An exception for one control writes "// error" to Memo2 and the loop goes on. Memo1
        // keeps that control's declaration line when only creationLines throws.
        try {
            const ControlInfo c = describe(w);
            Memo1->appendPlainText(workbench::declarationLine(c));
            Memo2->appendPlainText(workbench::creationLines(c, parentName).join(QLatin1Char('\n')));
        } catch (const std::exception&) {
            Memo2->appendPlainText(QStringLiteral("// error"));
        }
    }
}

void DebugTab::btn1Click() {
    // One replacement of the whole text: the memo lays it out once.
    mmo1->setPlainText(workbench::demoLightTrack().join(QLatin1Char('\n')));
}

// The count reported is the size after LoadBulbs minus the size before: 3 lights before and 5
// after logs "2 new".
void DebugTab::b1Click() {
    TBridge* bridge = firstBridge(m_context);
    if (!bridge) {
        const QString text = QStringLiteral(
            "There is no bridge to reload: \"(Re)load bulbs of bridge 1\" needs a bridge under "
            "\"Home\".");
        m_context.Add2Log(text);
        m_context.dialogs().information(text);
        return;
    }
    const int before = static_cast<int>(bridge->Bulbs.size());
    QString error;
    // On failure the bridge's error text follows "Could not read lights." with no separator, and
    // FillCbCopyFromOnBulbs is not called.
    if (!bridge->LoadBulbs(false, &error)) {
        const QString text = QStringLiteral("Could not read lights.") + error;
        m_context.Add2Log(text);
        m_context.dialogs().information(text);
        return;
    }
    bridge->FillCbCopyFromOnBulbs();
    m_context.Add2Log(QStringLiteral("Reloaded the lights of %1: %2 new.")
                          .arg(bridge->F_Name, QString::number(bridge->Bulbs.size() - before)));
}

// Writes one line per tab (title, child count, visibility) up to the first visible tab that has
// children. Only that tab is dumped, and later tabs are not listed. Example: a hidden first tab
// logs "(false)" and is passed over, and a visible second tab with 5 children logs "(5) (true)"
// and is dumped. "Break!" is appended after an exception too.
void DebugTab::Button2Click() {
    try {
        for (int i = 0; i < m_tabs->count(); ++i) {
            QWidget* page = m_tabs->widget(i);
            // children() counts every QObject child, widgets or not.
            const auto& owned = page->children();
            const bool visible = m_tabs->isTabVisible(i);
            Memo4->appendPlainText(
                QStringLiteral("Tab: %1 (%2) (%3).")
                    .arg(m_tabs->tabText(i), QString::number(owned.size()),
                         visible ? QStringLiteral("true") : QStringLiteral("false")));
            if (!visible || owned.isEmpty()) continue;
            // Shared by reference through the whole recursive dump, so nameless controls are
            // numbered across containers rather than per container.
            int nameless = 0;
            dumpChildren(page, 0, nameless);
            break;
        }
    } catch (const std::exception& e) {
        m_context.dialogs().information(QStringLiteral("That didn't go as planned! Error: %1.")
                                            .arg(QString::fromLocal8Bit(e.what())));
    }
    Memo4->appendPlainText(QStringLiteral("Break!"));
}

// Only at depth 0 are containers opened. A scroll area is replaced by its content widget, and
// nothing is dumped when it has none. A tab widget's pages are dumped as single entries without
// their children. A group box's children are dumped instead of the box itself. At depth 1 these
// containers are dumped like any other control.
void DebugTab::dumpChildren(QObject* parent, int depth, int& nameless) {
    for (QObject* child : parent->children()) {
        // Containers are entered one level deep.
        if (depth == 0) {
            if (auto* s = qobject_cast<QScrollArea*>(child)) {
                if (s->widget()) dumpChildren(s->widget(), 1, nameless);
                continue;
            }
            if (auto* t = qobject_cast<QTabWidget*>(child)) {
                for (int i = 0; i < t->count(); ++i) dumpOne(t->widget(i), nameless);
                continue;
            }
            if (qobject_cast<QGroupBox*>(child)) {
                dumpChildren(child, 1, nameless);
                continue;
            }
        }
        dumpOne(child, nameless);
    }
}

// An object that is not a widget asks the user once per object. No leaves it out; yes dumps only
// its name and class name. A nameless control takes the counter's value and advances it, so the
// first gets 0 and the next 1; named controls always pass 0.
void DebugTab::dumpOne(QObject* object, int& nameless) {
    if (skipped(object)) return;
    const QString className = QString::fromLatin1(object->metaObject()->className());
    if (!object->isWidgetType() &&
        !m_context.dialogs().yesNo(
            QStringLiteral("Error, cannot cast %1.\nTry to parse object anyway?").arg(className)))
        return;
    const ControlInfo c = describe(object);
    Memo4->appendPlainText(
        workbench::dumpLines(c, c.name.isEmpty() ? nameless++ : 0).join(QLatin1Char('\n')));
}
