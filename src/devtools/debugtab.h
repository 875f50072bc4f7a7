#pragma once

#include <QObject>

class AppContext;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QWidget;

// The "Debug" tab: generators of test data and of control-building text, and a
// dump of the window's controls. Shown only when the program is started with
// --developer-tabs.
class DebugTab : public QObject {
    Q_OBJECT
public:
    // `window` is searched for the template controls; `tabs` is dumped.
    DebugTab(QWidget* tab, QWidget* window, QTabWidget* tabs, AppContext& context);

    void Button4Click();  // control-text generator
    void btn1Click();     // "Generate ToL"
    void b1Click();       // "(Re)load bulbs of bridge 1"
    void Button2Click();  // control dump

    QScrollArea* FramedScrollBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QPushButton* btn1 = nullptr;
    QPlainTextEdit* mmo1 = nullptr;
    QPushButton* b1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPlainTextEdit* Memo4 = nullptr;
    QLineEdit* Edit13 = nullptr;
    QLabel* lZGPSWITCH_name = nullptr;
    QLineEdit* edtZGPSWITCH_name = nullptr;
    QLabel* lZGPSWITCH_description = nullptr;
    QLabel* lZGPSWITCH_button1 = nullptr;
    QLabel* lZGPSWITCH_button2 = nullptr;
    QLabel* lZGPSWITCH_button3 = nullptr;
    QLabel* lZGPSWITCH_button4 = nullptr;

private:
    void dumpChildren(QObject* parent, int depth, int& nameless);
    void dumpOne(QObject* object, int& nameless);

    QWidget* m_window;
    QTabWidget* m_tabs;
    AppContext& m_context;
};
