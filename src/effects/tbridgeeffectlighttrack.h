#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "ui/huetreeviewitem.h"

class EffectLightTrackWorker;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class TBridge;
class TrackLines;

// The bridge's "Track of light" page: composes track lines from its controls
// ("Add row"), edits, loads and saves them, and plays them on the bridge.
class TBridgeEffectLighttrack : public QObject, public TreeObject {
    Q_OBJECT
public:
    explicit TBridgeEffectLighttrack(TBridge* bridge);
    ~TBridgeEffectLighttrack() override;
    QWidget* objectPage() override;

    // Adds the bridge's lights and groups that the order lists do not yet offer.
    void fillOrderLists();
    // The memo's lines (a line break at the very end ends the last line).
    QStringList trackLines() const;

    void bAddrowClick();
    void bLighttrack_StartClick();
    void bLighttrack_LoadClick();
    void bLighttrack_SaveClick();
    // The player has ended (GUI thread).
    void WOnTerminate();

    TBridge* FBridge;
    THUETreeviewitem* EffectLighttrackTreeviewItem = nullptr;
    QPointer<QWidget> EffectLighttrackTabcontrol;
    QPointer<EffectLightTrackWorker> WEffectLighttrack;
    QScrollArea* tLighttrackScrollbox = nullptr;

    // The page's controls, once built.
    struct {
        QLabel* lblLighttrack = nullptr;
        QListWidget* lbBulbsorder = nullptr;
        QPushButton* bBulbup = nullptr;
        QPushButton* bBulbdown = nullptr;
        QSpinBox* nbNextbulbin = nullptr;
        QListWidget* lbGroupsorder = nullptr;
        QPushButton* bGroupup = nullptr;
        QPushButton* bGroupdown = nullptr;
        QSpinBox* nbNextgroupin = nullptr;
        QSlider* tbMinHUE = nullptr;
        QSlider* tbMaxHUE = nullptr;
        QCheckBox* cbIncludeHUE = nullptr;
        QCheckBox* cbRandomizeHUE = nullptr;
        QSlider* tbMinSAT = nullptr;
        QSlider* tbMaxSAT = nullptr;
        QCheckBox* cbIncludeSAT = nullptr;
        QCheckBox* cbRandomizeSAT = nullptr;
        QSlider* tbMinBRI = nullptr;
        QSlider* tbMaxBRI = nullptr;
        QCheckBox* cbIncludeBri = nullptr;
        QCheckBox* cbRandomizeBRI = nullptr;
        QPushButton* SwOnOff = nullptr;  // checkable: "ON" / "OFF"
        QSpinBox* nbRepeat = nullptr;
        QSpinBox* nbRepeatin = nullptr;
        QSpinBox* nbMinTTM = nullptr;
        QSpinBox* nbMaxTTM = nullptr;
        QCheckBox* cbIncludeTTM = nullptr;
        QCheckBox* cbRandomizeTTM = nullptr;
        QSpinBox* nbNextlinein = nullptr;
        QComboBox* cbOrder = nullptr;
        QListWidget* lbxEffectsAndMore = nullptr;
        QPushButton* bLoadLighttrack = nullptr;
        QPushButton* bSaveLighttrack = nullptr;
        QPushButton* bAddrow = nullptr;
        QPlainTextEdit* mLighttrack = nullptr;
        QPushButton* bLighttrack_Start = nullptr;
    } EffectControls;

private:
    void buildPage();
    // Include and Randomize of one value: which of its controls take input.
    static void includeChanged(QCheckBox* include, QCheckBox* randomize, QWidget* min,
                               QWidget* max);
    static void moveSelected(QListWidget* list, int step);
    void setEditing(bool enabled);

    // The lines the running player reads; "Add row" appends to them too.
    std::shared_ptr<TrackLines> m_track;
};
