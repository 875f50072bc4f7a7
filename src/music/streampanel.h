#pragma once

#include <QGroupBox>
#include <QPointer>
#include <functional>
#include <vector>

#include "model/tbridge.h"
#include "stream/streamscene.h"

class AppContext;
class QComboBox;
class QLabel;
class QPushButton;
class StreamSession;
class Tbulb;
class Worker;

// "Entertainment streaming" on the music tab: one row per loaded bridge with its
// entertainment groups (or a new one made of the checked lights), a button that
// starts and stops streaming, and a line that says how the stream fares.
class StreamPanel : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 62;  // a line of controls and two lines of status
    static constexpr int kNewGroup = -1;  // the picker's "new group" entry
    static const QString kNewGroupName;

    // `checked` gives the lights checked on the music tab.
    StreamPanel(AppContext& context, std::function<std::vector<Tbulb*>()> checked,
                QWidget* parent);
    ~StreamPanel() override;

    struct Row {
        QPointer<TBridge> bridge;
        QLabel* name = nullptr;
        QComboBox* groups = nullptr;
        QPushButton* button = nullptr;
        QLabel* status = nullptr;
        StreamSession* session = nullptr;
    };
    const std::vector<Row>& rows() const { return m_rows; }
    // Adds a row for every loaded bridge not shown yet; the panel's height follows.
    void syncRows();

    // The running stream that draws `light`, or nullptr (the light then goes by REST).
    StreamSession* streamOf(const Tbulb* light) const;
    // Ends every stream (the player stopped).
    void stopAll();
    // A light's colour as its model holds it, for the stream's first frames.
    static StreamScene::Rgb modelColour(const Tbulb& light);

Q_SIGNALS:
    void heightChanged();

private:
    void addRow(TBridge* bridge);
    void fillGroups(Row& row);
    void toggle(Row& row);
    void startWith(Row& row, int groupId, const QList<int>& lights);
    void created(Row& row, Worker* w, const QList<int>& lights);
    void showState(Row& row);
    Row* rowOf(const TBridge* bridge);

    AppContext& m_context;
    std::function<std::vector<Tbulb*>()> m_checked;
    std::vector<Row> m_rows;
};
