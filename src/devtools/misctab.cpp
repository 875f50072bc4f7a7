/*
 * Builds the Misc tab, a point-symbol workbench, and handles three of its buttons. "Transmit
 * Symbol" checks the symbol edits, group and duration before anything is sent. It then sends one
 * request per light storing its symbol in slot 1, pausing between them, and finally one request
 * playing the symbols on the group; only errors in the replies are logged. "Change ## to numbers"
 * renumbers the grid's check boxes. "Build transmition" writes a transmission for the chosen slot
 * and the checked boxes into one line of Memo3.
 */
#include "devtools/misctab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTreeWidget>

#include "bridge_api/bridgereply.h"
#include "bridge_api/shutdown.h"
#include "bridge_api/sleepx.h"
#include "devtools/workbench.h"
#include "effects/pointsymbols.h"
#include "model/appcontext.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "ui/dialogs.h"
#include "ui/huetreeviewitem.h"
#include "ui/pagehost.h"

// Fewer than two top-level items, an item of another type, or an object that is not a TBridge (or
// is null) all give nullptr.
TBridge* firstBridge(AppContext& context) {
    QTreeWidget* tree = context.pages().tree();
    if (tree->topLevelItemCount() < 2) return nullptr;
    auto* item = dynamic_cast<THUETreeviewitem*>(tree->topLevelItem(1));
    return item ? qobject_cast<TBridge*>(item->fObject.data()) : nullptr;
}

namespace {
// Memo3 starts with this many empty lines and is padded back to this count before a line is
// replaced.
constexpr int kMemo3Lines = 8;

QLineEdit* edit(QWidget* parent, const QString& name, const QString& text, const QRect& geometry) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setGeometry(geometry);
    return e;
}

// Items run from 1 to pointsymbol::kSlots, padded to two digits (1 gives "01"). Index -1 leaves
// nothing chosen, which Button10Click refuses for ComboBox51.
QComboBox* slotBox(QWidget* parent, const QString& name, const QRect& geometry) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setGeometry(geometry);
    for (int slot = 1; slot <= pointsymbol::kSlots; ++slot)
        c->addItem(QStringLiteral("%1").arg(slot, 2, 10, QLatin1Char('0')));
    c->setCurrentIndex(-1);
    return c;
}
}  // namespace

MiscTab::MiscTab(QWidget* tab, AppContext& context) : QObject(tab), m_context(context) {
    using namespace pagekit;
    FramedScrollBox2 = scrollBox(tab, QRect(0, 0, 585, 497), QStringLiteral("FramedScrollBox2"));
    FramedScrollBox2->setFrameShape(QFrame::StyledPanel);
    FramedScrollBox2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget* box = content(FramedScrollBox2);

    // Default texts of the twelve edits; the first five share one value.
    const QString typical = QStringLiteral("0A000044FFA0A040400FF0000000000000000000");
    const QString texts[12] = {typical,
                               typical,
                               typical,
                               typical,
                               typical,
                               QStringLiteral("0F0000FFFF00003333000033330000FFFFFFFFFF"),
                               QStringLiteral("0F00F0FFFF000033330000333300003333000044"),
                               QStringLiteral("0F0000FFFF00003333000033330000FFFFFFFFF"),
                               QStringLiteral("0F0000FFFF00003333000033330000FFFFFFFFF"),
                               QStringLiteral("1F000044FFA0A040400FF0000000000000000000"),
                               QStringLiteral("1F000044FFA0A040400FF0000000000000000000"),
                               QStringLiteral("1F000044FFA0A040400FF0000000000000000000")};
    // The style hint lets Qt fall back to another monospace font when the named one is missing, so
    // the symbol characters stay aligned.
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(8);
    // Two columns of six: x = 8 + (i / 6) * 276 and y = 8 + (i % 6) * 28, so Edit8 (i = 7) sits at
    // 284, 36.
    for (int i = 0; i < 12; ++i) {
        QLineEdit* e = edit(box, QStringLiteral("Edit%1").arg(i + 1), texts[i],
                            QRect(8 + (i / 6) * 276, 8 + (i % 6) * 28, 270, 24));
        e->setFont(mono);
        e->setToolTip(QStringLiteral("Symbol for slot 1 of light %1").arg(i + 1));
        Edits.append(e);
    }
    // First row below the edits: 8 + 6 * 28 = 176.
    const int y = 8 + 6 * 28;
    EditX1 = edit(box, QStringLiteral("EditX1"), QStringLiteral("2000"), QRect(8, y, 80, 24));
    EditX1->setToolTip(QStringLiteral("Duration (ms)"));
    EditX2 = edit(box, QStringLiteral("EditX2"), QStringLiteral("0"), QRect(96, y, 60, 24));
    EditX2->setToolTip(QStringLiteral("Group number"));
    Button8 = button(box, QRect(164, y, 140, 24), QStringLiteral("Transmit Symbol"),
                     QStringLiteral("Button8"));
    Button8->setToolTip(
        QStringLiteral("Stores the twelve symbols in slot 1 of lights 1 to 12 of the first bridge, "
                       "then plays them on the group"));

    GroupBox2 = groupBox(box, QRect(8, y + 36, 548, 296), QStringLiteral("Pointsymbol Grid"),
                         QStringLiteral("GroupBox2"));
    const QStringList colours = {QStringLiteral("red"),    QStringLiteral("blue"),
                                 QStringLiteral("green"),  QStringLiteral("yellow"),
                                 QStringLiteral("strobe"), QStringLiteral("off")};
    // Five columns of ten rows, with box i at x = 8 + (i % 5) * 107 and y = 24 + (i / 5) * 26, and
    // its colour box 44 pixels to the right. The first seven boxes read 01 to 07 and preselect
    // colour i % 6, so box 7 (i = 6) starts on red. The rest read "##" with no colour chosen.
    for (int i = 0; i < 50; ++i) {
        const int x = 8 + (i % 5) * 107, top = 24 + (i / 5) * 26;
        auto* c = new QCheckBox(
            i < 7 ? QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')) : QStringLiteral("##"),
            GroupBox2);
        c->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        c->setGeometry(x, top, 44, 22);
        CheckBoxes.append(c);
        if (i == 49) break;  // the last box has no colour
        auto* combo = new QComboBox(GroupBox2);
        combo->setObjectName(QStringLiteral("ComboBox%1").arg(i + 1));
        combo->setGeometry(x + 44, top, 58, 22);
        combo->addItems(colours);
        combo->setCurrentIndex(i < 7 ? i % colours.size() : -1);
        ComboBoxes.append(combo);
    }

    // Below the group box, which ends at y + 332: row = 176 + 340 = 516.
    const int row = y + 340;
    Button3 = button(box, QRect(8, row, 150, 24), QStringLiteral("Change ## to numbers"),
                     QStringLiteral("Button3"));
    ComboBox50 = slotBox(box, QStringLiteral("ComboBox50"), QRect(164, row, 52, 24));
    ComboBox51 = slotBox(box, QStringLiteral("ComboBox51"), QRect(220, row, 52, 24));
    ComboBox51->setToolTip(QStringLiteral("Slot for \"Build transmition\""));
    EditX3 = edit(box, QStringLiteral("EditX3"), QStringLiteral("10000"), QRect(278, row, 60, 24));
    EditX3->setToolTip(QStringLiteral("Duration (ms) for \"Build transmition\""));
    Button9 =
        button(box, QRect(344, row, 64, 24), QStringLiteral("Transmit"), QStringLiteral("Button9"));
    Button9->setEnabled(false);
    Button9->setToolTip(QStringLiteral("No action is attached to this button."));
    Button10 = button(box, QRect(414, row, 140, 24), QStringLiteral("Build transmition (#:"),
                      QStringLiteral("Button10"));
    Memo3 = new QPlainTextEdit(box);
    Memo3->setObjectName(QStringLiteral("Memo3"));
    Memo3->setGeometry(8, row + 32, 546, 150);
    Memo3->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Seven newlines give kMemo3Lines = 8 empty lines.
    Memo3->setPlainText(QString(kMemo3Lines - 1, QLatin1Char('\n')));
    fit(FramedScrollBox2);

    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
}

void MiscTab::refuse(const QString& text) {
    m_context.Add2Log(text);
    m_context.dialogs().information(text);
}

void MiscTab::Button8Click() {
    TBridge* bridge = firstBridge(m_context);
    if (!bridge) {
        refuse(
            QStringLiteral("Nothing was sent: \"Transmit Symbol\" needs a bridge under \"Home\"."));
        return;
    }
    // Every text goes into a URL or a JSON body: all of them are checked first.
    QStringList problems;
    QStringList symbols;
    // Every field is checked even after one fails, so a single refusal lists all the problems,
    // joined by "; ".
    for (int i = 0; i < Edits.size(); ++i) {
        QString why;
        const auto symbol = pointsymbol::readSymbol(Edits[i]->text(), &why);
        if (symbol)
            symbols << *symbol;
        else
            problems << QStringLiteral("Edit%1: %2").arg(i + 1).arg(why);
    }
    QString why;
    const auto group = pointsymbol::readNumber(EditX2->text(), pointsymbol::kMaxGroupNumber, &why);
    if (!group) problems << QStringLiteral("group (EditX2): %1").arg(why);
    const auto duration =
        pointsymbol::readNumber(EditX1->text(), pointsymbol::kMaxDurationMs, &why);
    if (!duration) problems << QStringLiteral("duration (EditX1): %1").arg(why);
    if (!problems.isEmpty()) {
        refuse(QStringLiteral("Nothing was sent: ") + problems.join(QStringLiteral("; ")) +
               QLatin1Char('.'));
        return;
    }

    // Logs one line for each error that replyErrors finds in a reply.
    auto logErrors = [context = &m_context](Worker* w) {
        for (const ReplyError& e : replyErrors(w->FResult))
            context->Add2Log(QStringLiteral("Transmit Symbol: %1").arg(e.description));
    };
    QPointer<TBridge> target(bridge);
    QPointer<MiscTab> self(this);
    // The button stays disabled while SleepX lets other handlers run, so a second click cannot
    // start another sequence in the middle of this one.
    Button8->setEnabled(false);
    for (int i = 0; i < workbench::kTransmitLights; ++i) {
        // Light i + 1 gets symbols[i] in slot 1. symbols holds one entry per edit, in order,
        // because reaching this point means none of them failed.
        target->DoWorker(target->apiUrl(QStringLiteral("/lights/%1/pointsymbol").arg(i + 1)),
                         QStringLiteral("PUT"), pointsymbol::pointSymbolBody({{1, symbols[i]}}),
                         logErrors, 0, this);
        SleepX(100);
        // Other handlers ran meanwhile: the bridge or the window may be gone.
        if (!self || !target || Shutdown::isRequested()) {
            // Deleted objects read as null through the QPointers. The button is re-enabled only
            // while the tab itself still exists.
            if (self) Button8->setEnabled(true);
            return;
        }
    }
    // The group request follows the last light request without a pause and uses the checked group
    // number and duration.
    target->DoWorker(
        target->apiUrl(QStringLiteral("/groups/%1/transmitsymbol").arg(*group)),
        QStringLiteral("PUT"),
        pointsymbol::transmitBody(QString::fromLatin1(workbench::kTransmitSelection), *duration),
        logErrors, 0, this);
    Button8->setEnabled(true);
}

// Every label, "##" or not, becomes its 1-based number padded to two digits: box 50 reads "50".
void MiscTab::Button3Click() {
    for (int i = 0; i < CheckBoxes.size(); ++i)
        CheckBoxes[i]->setText(QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')));
}

void MiscTab::Button10Click() {
    // Index -1 (no slot chosen) gives slot 0, which is refused.
    const int slot = ComboBox51->currentIndex() + 1;
    if (slot < 1) {
        refuse(QStringLiteral("Nothing was built: choose a slot for \"Build transmition\" first."));
        return;
    }
    QString why;
    const auto duration =
        pointsymbol::readNumber(EditX3->text(), pointsymbol::kMaxDurationMs, &why);
    if (!duration) {
        refuse(QStringLiteral("Nothing was built: duration (EditX3): %1.").arg(why));
        return;
    }
    // 1-based numbers of the checked boxes in grid order: boxes 2 and 9 checked give {2, 9}.
    QList<int> boxes;
    for (int i = 0; i < CheckBoxes.size(); ++i)
        if (CheckBoxes[i]->isChecked()) boxes << i + 1;
    // Memo3 may have been edited by hand. Padding restores deleted lines and extra lines are kept;
    // only line slot - 1 is replaced, so slot 3 rewrites the third line and leaves the rest as
    // typed.
    QStringList lines = Memo3->toPlainText().split(QLatin1Char('\n'));
    while (lines.size() < kMemo3Lines) lines << QString();
    lines[slot - 1] = workbench::transmission(slot, boxes, *duration);
    Memo3->setPlainText(lines.join(QLatin1Char('\n')));
}
