#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class BridgeWatcher;
struct LampState;

// Paints every watched bridge as a section: its name and state, then its
// lamps as glowing discs in their current colour with the name below.
class LampPanelView : public QWidget {
    Q_OBJECT
public:
    explicit LampPanelView(QWidget* parent = nullptr);

    void addBridge(BridgeWatcher* watcher);

    // Where lamp `index` of bridge `bridge` is drawn: the disc's centre.
    QPoint lampCentre(int bridge, int index) const;
    int lampRadius() const { return kLampRadius; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Columns the panel asks room for.
    void setPreferredColumns(int columns);

    static constexpr int kCellWidth = 106;
    static constexpr int kCellHeight = 104;
    static constexpr int kLampRadius = 22;
    static constexpr int kHeaderHeight = 50;
    static constexpr int kMargin = 12;
    static constexpr int kSectionGap = 18;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int columns(int width) const;
    int sectionHeight(int bridge, int width) const;
    void paintHeader(QPainter& p, const QRect& area, const BridgeWatcher& watcher) const;
    void paintLamp(QPainter& p, const QRect& cell, const LampState& lamp, bool answering) const;

    QList<QPointer<BridgeWatcher>> m_watchers;
    int m_preferredColumns = 5;
};
