#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "music/audioengine.h"
#include "music/beatlighting.h"
#include "music/streambeats.h"

class AppContext;
class MusicLight;
class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QTimer;
class QWidget;
class StreamPanel;

// One entry of the playlist: the full path of its audio file.
class TPlaylistItem {
public:
    QString fFileName;
    bool fFailed = false;  // could not be played (said once)
};

// The "Music player" tab: the audio engine, the playlist, the level and position
// bars, and the beat-driven lighting of the checked lights.
class MusicPlayer : public QObject {
    Q_OBJECT
public:
    MusicPlayer(QWidget* tab, AppContext& context, std::mt19937& random);
    ~MusicPlayer() override;  // releases the audio engine

    // Start-up: the library check (empty text: fine; else the message to show) ...
    static QString audioVersionProblem();
    // ... and the initialisation of the output ("default" or "null"); a failure shows
    // its message and playback goes on with the silent output.
    void startAudio(const QString& output);

    // Shows `message`, a line break and the engine's error code.
    void BassError(const QString& message);
    // Logs `message` with the file's path and the error, and gives the text that
    // shows it: the message, the file's name and the error code.
    QString fileError(const QString& message, const QString& path, AudioError code);
    static int CountIsChecked(const QListWidget* list);

    // Handlers.
    void bPlaySingleFileClick(QObject* sender);
    void btnMusicPauseResumeClick();
    void btnMusicStopClick();
    void btnMPAddtoplaylistClick();
    void btnMPRemoveselectedClick();
    void btnMPClearplaylistClick();
    void btnMPUpClick();
    void btnMPDownClick();
    void lbPlayListDblClick();
    void lbMusicBulbsChange();
    void Tbtrack1posChange(int value);
    void tmrMusicInfoTimer();
    void tmrMusicTrackbarTimer();
    void tmrMusicPlaylistTimer();
    void tmrBPMTimer();
    // A beat (from the engine, handed to the GUI thread, or from the fallback timer).
    // `heardAtMs`: when the beat is heard (monotonic ms); 0: now.
    void BeatProc(int64_t heardAtMs = 0);
    void testBPMProc(float bpm);

    AudioEngine& engine() { return m_engine; }
    // Bytes of a stream of `lengthBytes` per step of the position bar.
    static int64_t trackbarUnit(int64_t lengthBytes);
    BeatLighting& lighting() { return m_lighting; }

    // Player state.
    uint32_t bassStream = 0;
    int bassPlaylistIndex = -1;
    bool bassTrackbarUpdating = false;

    // Controls.
    QScrollArea* TsbxMusicPlayer = nullptr;
    QLabel* lbl3 = nullptr;
    QListWidget* lbMusicBulbs = nullptr;
    QLabel* lbl1 = nullptr;
    QProgressBar* pbvoltrack1left = nullptr;
    QProgressBar* pbvoltrack1right = nullptr;
    QProgressBar* pbtrack1pos = nullptr;
    QSlider* Tbtrack1pos = nullptr;
    QPushButton* bPlaySingleFile = nullptr;
    QPushButton* btnMusicPauseResume = nullptr;
    QPushButton* btnMusicStop = nullptr;
    QLabel* lbl4 = nullptr;
    QPushButton* btnMPMusicOpenPlay = nullptr;
    QPushButton* btnMPAddtoplaylist = nullptr;
    QPushButton* btnMPRemoveselected = nullptr;
    QPushButton* btnMPClearplaylist = nullptr;
    QPushButton* btnMPUp = nullptr;
    QPushButton* btnMPDown = nullptr;
    QListWidget* lbPlayList = nullptr;
    QCheckBox* chkRepeat = nullptr;
    QCheckBox* chkAnticipate = nullptr;  // "Anticipate bridge latency"
    QLabel* lblAudioOutput = nullptr;    // where the sound goes
    StreamPanel* streams = nullptr;      // entertainment streaming per bridge

    QTimer* tmrMusicInfo = nullptr;
    QTimer* tmrMusicTrackbar = nullptr;
    QTimer* tmrMusicPlaylist = nullptr;
    QTimer* tmrBPM = nullptr;

    static const QString kOpenFilter;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(QWidget* tab);
    enum class StartKind { Single, PlayAndAdd, Playlist, Advance };
    // Plays `path`; on failure the player shows it stopped and the text to show is returned.
    QString startSequence(StartKind kind, const QString& path);
    // The buttons, bars and timers of a player with nothing playing.
    void showStopped();
    // Beats waiting for their moment at every light of the list are dropped.
    void cancelHeldBeats();
    void attachBeats();
    std::vector<MusicLight*> checkedLights() const;
    void updateLead();
    void addPlaylistLine(const QString& path);
    // Beats and BPM reports arrive on the engine's thread and wait here, in order,
    // until the GUI thread takes them. A std::mutex rather than Qt's event queue
    // carries them, so race checkers see the hand-over.
    struct EngineCall {
        uint32_t stream;
        bool beat;        // else a BPM report
        int64_t heardAt;  // beat: when it is heard, ms on the monotonic clock
        float bpm;
    };
    void handOver(const EngineCall& call);
    void dropEngineCalls();
    Q_INVOKABLE void takeEngineCalls();

    AppContext& m_context;
    int64_t m_trackbarUnit = 1;  // bytes of the stream per step of Tbtrack1pos
    std::mutex m_callMutex;
    std::vector<EngineCall> m_calls;
    AudioEngine m_engine;
    BeatLighting m_lighting;
    StreamBeats m_streamBeats;
    std::vector<std::unique_ptr<TPlaylistItem>> m_items;
};
