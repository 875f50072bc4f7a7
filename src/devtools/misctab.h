#pragma once

#include <QList>
#include <QObject>

class AppContext;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QWidget;
class TBridge;

// The "Misc" tab: a workbench for the bridge's point-symbol resources. Shown
// only when the program is started with --developer-tabs.
class MiscTab : public QObject {
    Q_OBJECT
public:
    MiscTab(QWidget* tab, AppContext& context);

    void Button8Click();   // "Transmit Symbol"
    void Button3Click();   // "Change ## to numbers"
    void Button10Click();  // "Build transmition (#:"

    QScrollArea* FramedScrollBox2 = nullptr;
    QList<QLineEdit*> Edits;  // Edit1 to Edit12
    QLineEdit* EditX1 = nullptr;
    QLineEdit* EditX2 = nullptr;
    QPushButton* Button8 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QList<QCheckBox*> CheckBoxes;  // CheckBox1 to CheckBox50
    QList<QComboBox*> ComboBoxes;  // ComboBox1 to ComboBox49
    QPushButton* Button3 = nullptr;
    QComboBox* ComboBox50 = nullptr;
    QComboBox* ComboBox51 = nullptr;
    QLineEdit* EditX3 = nullptr;
    QPushButton* Button9 = nullptr;
    QPlainTextEdit* Memo3 = nullptr;
    QPushButton* Button10 = nullptr;

private:
    // Logs and shows why nothing was done.
    void refuse(const QString& text);

    AppContext& m_context;
};

// The bridge of the tree's item at index 1 (the first under "Home"), or nullptr.
TBridge* firstBridge(AppContext& context);
