/*
 * The controller for the music tab. It builds the widgets, plays files through AudioEngine and
 * drives four timers. startSequence is where a stream is opened: the single-file buttons, a double
 * click in the playlist and the playlist advance all call it, and it starts the beats and timers.
 * tmrMusicInfo polls the stream for position and levels, feeds the levels to the lighting, and
 * when the stream stops it starts tmrMusicPlaylist to play the next checked entry. m_items owns
 * the playlist entries while each list line holds a raw pointer to its entry, and
 * bassPlaylistIndex follows the row played last through moves and removals.
 */
#include "music/musicplayer.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <climits>
#include <cmath>

#include "model/appcontext.h"
#include "model/tbulb.h"
#include "music/audiolibraries.h"
#include "music/musiclight.h"
#include "ui/dialogs.h"
#include "music/streampanel.h"

// The dialogs open on the first filter: every kind of file the player plays.
const QString MusicPlayer::kOpenFilter = QStringLiteral(
    "Audio files (*.mp3 *.mp4 *.m4a *.wav *.wma *.ogg *.flac);;MP3 files (*.mp3);;MP4 files "
    "(*.mp4);;WAVE files (*.wav);;Windows Media Audio files (*.wma);;Show all files (*)");

namespace {
// Uses a steady clock, so changes to the wall clock do not shift the lighting's timings.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Parented to `parent`, so Qt deletes the button with it.
QPushButton* button(const QString& name, const QString& text, QWidget* parent, QRect geometry) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    return b;
}

QTimer* timer(const QString& name, int interval, QObject* parent) {
    auto* t = new QTimer(parent);
    t->setObjectName(name);
    t->setInterval(interval);
    // Asks Qt for millisecond accuracy, which the 1 ms and 5 ms intervals below depend on.
    t->setTimerType(Qt::PreciseTimer);
    return t;
}
}  // namespace

MusicPlayer::MusicPlayer(QWidget* tab, AppContext& context, std::mt19937& random)
    : QObject(tab), m_context(context), m_lighting(random), m_streamBeats(random) {
    setObjectName(QStringLiteral("MusicPlayer"));
    // Building in the constructor sets every widget pointer before any slot can run.
    build(tab);
}

MusicPlayer::~MusicPlayer() {
    // The timers stop before the engine is freed, so no tick reaches a freed engine.
    for (QTimer* t : {tmrMusicInfo, tmrMusicTrackbar, tmrMusicPlaylist, tmrBPM}) t->stop();
    m_engine.free();
}

void MusicPlayer::build(QWidget* tab) {
    TsbxMusicPlayer = new QScrollArea(tab);
    TsbxMusicPlayer->setObjectName(QStringLiteral("TsbxMusicPlayer"));
    TsbxMusicPlayer->setGeometry(0, 0, 587, 500);
    TsbxMusicPlayer->setFrameShape(QFrame::NoFrame);
    auto* box = new QWidget;
    // Fixed size for now; fitBox grows it once the stream panel's height is known.
    box->setFixedSize(570, 490);
    TsbxMusicPlayer->setWidget(box);

    lbl3 = new QLabel(
        QStringLiteral("Lights:\r\n- You can use multiple lights spread over multiple bridges."),
        box);
    lbl3->setObjectName(QStringLiteral("lbl3"));
    lbl3->setGeometry(8, 4, 554, 34);
    lbMusicBulbs = new QListWidget(box);
    lbMusicBulbs->setObjectName(QStringLiteral("lbMusicBulbs"));
    lbMusicBulbs->setGeometry(8, 40, 330, 110);
    connect(lbMusicBulbs, &QListWidget::currentRowChanged, this, [this] { lbMusicBulbsChange(); });
    lbl1 = new QLabel(QStringLiteral("Select the lights you want to include in your playback and "
                                     "start playing music."),
                      box);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setGeometry(8, 152, 330, 34);
    lbl1->setWordWrap(true);

    pbvoltrack1left = new QProgressBar(box);
    pbvoltrack1left->setObjectName(QStringLiteral("pbvoltrack1left"));
    pbvoltrack1right = new QProgressBar(box);
    pbvoltrack1right->setObjectName(QStringLiteral("pbvoltrack1right"));
    int x = 352;
    for (QProgressBar* bar : {pbvoltrack1left, pbvoltrack1right}) {
        bar->setOrientation(Qt::Vertical);
        // 0..32768 covers one 16-bit half of the level word from channelGetLevel.
        bar->setRange(0, 32768);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setGeometry(x, 40, 18, 110);
        x += 22;
    }
    lblAudioOutput = new QLabel(box);
    lblAudioOutput->setObjectName(QStringLiteral("lblAudioOutput"));
    lblAudioOutput->setGeometry(396, 40, 170, 56);
    lblAudioOutput->setWordWrap(true);
    lblAudioOutput->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    chkAnticipate = new QCheckBox(QStringLiteral("Anticipate bridge latency"), box);
    chkAnticipate->setObjectName(QStringLiteral("chkAnticipate"));
    // As wide as its text needs, ending inside the box.
    const int anticipateWidth = std::max(174, chkAnticipate->sizeHint().width());
    // With a hint of 200 px, x is min(396, 570 - 200) = 370, so the box ends at 570.
    chkAnticipate->setGeometry(std::min(396, box->width() - anticipateWidth), 100, anticipateWidth,
                               22);
    chkAnticipate->setChecked(true);

    pbtrack1pos = new QProgressBar(box);
    pbtrack1pos->setObjectName(QStringLiteral("pbtrack1pos"));
    pbtrack1pos->setGeometry(8, 192, 554, 14);
    pbtrack1pos->setRange(0, 100);
    pbtrack1pos->setValue(0);
    Tbtrack1pos = new QSlider(Qt::Horizontal, box);
    Tbtrack1pos->setObjectName(QStringLiteral("Tbtrack1pos"));
    Tbtrack1pos->setGeometry(8, 210, 554, 20);
    // An empty range until the first trackbar tick sets the maximum from the track length.
    Tbtrack1pos->setRange(0, 0);
    connect(Tbtrack1pos, &QSlider::valueChanged, this, [this](int v) { Tbtrack1posChange(v); });

    bPlaySingleFile = button(QStringLiteral("bPlaySingleFile"), QStringLiteral("Play single file"),
                             box, QRect(8, 236, 130, 24));
    connect(bPlaySingleFile, &QPushButton::clicked, this,
            [this] { bPlaySingleFileClick(bPlaySingleFile); });
    btnMusicPauseResume = button(QStringLiteral("btnMusicPauseResume"), QStringLiteral("Pause"),
                                 box, QRect(144, 236, 90, 24));
    // Stays disabled until a track starts.
    btnMusicPauseResume->setEnabled(false);
    connect(btnMusicPauseResume, &QPushButton::clicked, this,
            [this] { btnMusicPauseResumeClick(); });
    btnMusicStop = button(QStringLiteral("btnMusicStop"), QStringLiteral("Stop"), box,
                          QRect(240, 236, 90, 24));
    connect(btnMusicStop, &QPushButton::clicked, this, [this] { btnMusicStopClick(); });

    lbl4 = new QLabel(QStringLiteral("Playlist editor:"), box);
    lbl4->setObjectName(QStringLiteral("lbl4"));
    lbl4->setGeometry(8, 268, 200, 20);
    btnMPMusicOpenPlay = button(QStringLiteral("btnMPMusicOpenPlay"),
                                QStringLiteral("Play and add"), box, QRect(8, 290, 130, 24));
    connect(btnMPMusicOpenPlay, &QPushButton::clicked, this,
            [this] { bPlaySingleFileClick(btnMPMusicOpenPlay); });
    btnMPAddtoplaylist = button(QStringLiteral("btnMPAddtoplaylist"),
                                QStringLiteral("Add to playlist"), box, QRect(8, 318, 130, 24));
    connect(btnMPAddtoplaylist, &QPushButton::clicked, this, [this] { btnMPAddtoplaylistClick(); });
    btnMPRemoveselected = button(QStringLiteral("btnMPRemoveselected"),
                                 QStringLiteral("Remove selected"), box, QRect(8, 346, 130, 24));
    connect(btnMPRemoveselected, &QPushButton::clicked, this,
            [this] { btnMPRemoveselectedClick(); });
    btnMPClearplaylist = button(QStringLiteral("btnMPClearplaylist"),
                                QStringLiteral("Clear playelist"), box, QRect(8, 374, 130, 24));
    connect(btnMPClearplaylist, &QPushButton::clicked, this, [this] { btnMPClearplaylistClick(); });
    btnMPUp =
        button(QStringLiteral("btnMPUp"), QStringLiteral("Move up"), box, QRect(8, 402, 130, 24));
    connect(btnMPUp, &QPushButton::clicked, this, [this] { btnMPUpClick(); });
    btnMPDown = button(QStringLiteral("btnMPDown"), QStringLiteral("Move down"), box,
                       QRect(8, 430, 130, 24));
    connect(btnMPDown, &QPushButton::clicked, this, [this] { btnMPDownClick(); });
    lbPlayList = new QListWidget(box);
    lbPlayList->setObjectName(QStringLiteral("lbPlayList"));
    lbPlayList->setGeometry(144, 290, 418, 168);
    // anywhere in the list, not only on a line: the selected entry plays
    lbPlayList->viewport()->installEventFilter(this);
    chkRepeat = new QCheckBox(QStringLiteral("Repeat"), box);
    chkRepeat->setObjectName(QStringLiteral("chkRepeat"));
    chkRepeat->setGeometry(144, 462, 120, 22);

    // The panel gets a callback, not a fixed list, so each call sees the lights checked at that
    // moment; checked lights that are not Tbulb are left out.
    streams = new StreamPanel(
        m_context,
        [this] {
            std::vector<Tbulb*> lights;
            for (MusicLight* l : checkedLights())
                if (auto* bulb = dynamic_cast<Tbulb*>(l)) lights.push_back(bulb);
            return lights;
        },
        box);
    streams->move(8, 490);
    // Keeps the panel inside the scroll area's box whenever its height changes.
    auto fitBox = [box, this] { box->setFixedSize(570, 490 + streams->height() + 8); };
    fitBox();
    connect(streams, &StreamPanel::heightChanged, this, fitBox);
    // Every loaded bridge gets its row; the panel lives as long as the context's user.
    QPointer<StreamPanel> panel(streams);
    m_context.onBridgeAdded([panel](TBridge*) {
        if (panel) panel->syncRows();
    });
    // Rows for bridges that were already loaded before the callback was registered.
    streams->syncRows();

    tmrMusicInfo = timer(QStringLiteral("tmrMusicInfo"), 5, this);
    connect(tmrMusicInfo, &QTimer::timeout, this, [this] { tmrMusicInfoTimer(); });
    tmrMusicTrackbar = timer(QStringLiteral("tmrMusicTrackbar"), 1000, this);
    connect(tmrMusicTrackbar, &QTimer::timeout, this, [this] { tmrMusicTrackbarTimer(); });
    // Stops itself on each tick, so it works as a one-shot that is restarted when an advance is
    // wanted.
    tmrMusicPlaylist = timer(QStringLiteral("tmrMusicPlaylist"), 1, this);
    connect(tmrMusicPlaylist, &QTimer::timeout, this, [this] { tmrMusicPlaylistTimer(); });
    tmrBPM = timer(QStringLiteral("tmrBPM"), 500, this);
    connect(tmrBPM, &QTimer::timeout, this, [this] { tmrBPMTimer(); });
}

QString MusicPlayer::audioVersionProblem() {
    return audioLibraryMismatch();
}

void MusicPlayer::startAudio(const QString& output) {
    // The output name "null" asks for the silent output instead of a device.
    const bool wantDevice = output != QLatin1String("null");
    // Without a device the player goes on on the silent output: the tab says so, and
    // the log says why; start-up does not stop for it.
    if (!m_engine.init(wantDevice ? AudioEngine::Output::Device : AudioEngine::Output::Silent))
        m_context.Add2Log(QStringLiteral("Error initializing audio! (Error code: %1: %2)")
                              .arg(QString::number(int(AudioEngine::errorGetCode())),
                                   audioErrorName(AudioEngine::errorGetCode())));
    // Shows the output actually in use, which may be silent even when a device was asked for.
    lblAudioOutput->setText(m_engine.usingDevice()
                                ? QStringLiteral("Sound: %1").arg(m_engine.outputName())
                                : (wantDevice
                                       ? QStringLiteral("Sound: silent output (no audio device)")
                                       : QStringLiteral("Sound: silent output")));
    m_lighting.resetColorBlocks();
}

void MusicPlayer::BassError(const QString& message) {
    m_context.dialogs().information(
        QStringLiteral("%1\r\n(Error code: %2)")
            .arg(message, QString::number(int(AudioEngine::errorGetCode()))));
}

// The log gets the full path and the error name; the returned dialog text names only the file.
QString MusicPlayer::fileError(const QString& message, const QString& path, AudioError code) {
    m_context.Add2Log(QStringLiteral("%1 %2 (Error code: %3: %4)")
                          .arg(message, path, QString::number(int(code)), audioErrorName(code)));
    return QStringLiteral("%1\r\n%2\r\n(Error code: %3)")
        .arg(message, QFileInfo(path).fileName(), QString::number(int(code)));
}

int MusicPlayer::CountIsChecked(const QListWidget* list) {
    int n = 0;
    for (int i = 0; i < list->count(); ++i) n += list->item(i)->checkState() == Qt::Checked;
    return n;
}

// The entry is owned by m_items and the line stores only its raw pointer, so both must be removed
// together. Every new line starts checked.
void MusicPlayer::addPlaylistLine(const QString& path) {
    auto item = std::make_unique<TPlaylistItem>();
    item->fFileName = path;
    auto* line = new QListWidgetItem(QFileInfo(path).fileName(), lbPlayList);
    line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
    line->setCheckState(Qt::Checked);
    line->setData(Qt::UserRole, QVariant::fromValue<void*>(item.get()));
    m_items.push_back(std::move(item));
}

void MusicPlayer::bPlaySingleFileClick(QObject* sender) {
    const bool andAdd = sender && sender->objectName() == QLatin1String("btnMPMusicOpenPlay");
    const QString path = m_context.dialogs().openFile(QStringLiteral("Open"), kOpenFilter);
    // A cancelled dialog leaves playback as it was.
    if (path.isEmpty()) return;
    const QString failed = startSequence(andAdd ? StartKind::PlayAndAdd : StartKind::Single, path);
    if (!failed.isEmpty()) m_context.dialogs().information(failed);
}

bool MusicPlayer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && lbPlayList &&
        watched == lbPlayList->viewport())
        lbPlayListDblClick();
    // The event is always passed on, so the list still handles the double click itself.
    return QObject::eventFilter(watched, event);
}

void MusicPlayer::lbPlayListDblClick() {
    QListWidgetItem* line = lbPlayList->currentItem();
    if (!line) return;
    // Every line carries the pointer set by addPlaylistLine.
    auto* item = static_cast<TPlaylistItem*>(line->data(Qt::UserRole).value<void*>());
    const QString failed = startSequence(StartKind::Playlist, item->fFileName);
    if (failed.isEmpty()) return;
    item->fFailed = true;  // said now: not again as the playlist comes round
    // the playlist goes on with the entry after the one that cannot be played
    bassPlaylistIndex = lbPlayList->currentRow();
    // Setting the index to this row makes the advance start at the next entry.
    tmrMusicPlaylist->start();
    m_context.dialogs().information(failed);
}

// Resets the display and timers only; the stream is not freed here.
void MusicPlayer::showStopped() {
    cancelHeldBeats();
    for (QTimer* t : {tmrMusicInfo, tmrBPM, tmrMusicTrackbar}) t->stop();
    pbvoltrack1left->setValue(0);
    pbvoltrack1right->setValue(0);
    pbtrack1pos->setValue(0);
    btnMusicPauseResume->setText(QStringLiteral("Pause"));
    btnMusicPauseResume->setEnabled(false);
}

QString MusicPlayer::startSequence(StartKind kind, const QString& path) {
    // The advance frees the finished stream too, so no stream is left open.
    m_engine.streamFree(bassStream);
    cancelHeldBeats();
    bassStream = m_engine.streamCreateFile(path);
    // A handle under 100 counts as a failed load, as does the engine's error code.
    if (bassStream < 100) {
        const QString text =
            fileError(QStringLiteral("Error loading music!"), path, AudioEngine::errorGetCode());
        bassStream = 0;
        showStopped();
        return text;
    }
    if (!m_engine.channelPlay(bassStream, true)) {
        const QString text =
            fileError(QStringLiteral("Error playing file!"), path, AudioEngine::errorGetCode());
        // The stream is freed on a failed start, so none is left open.
        m_engine.streamFree(bassStream);
        bassStream = 0;
        showStopped();
        return text;
    }
    if (bassStream != 0) {
        m_engine.bpmFree(bassStream);
        m_engine.beatFree(bassStream);
    }
    // The lighting learns the start time before playback begins.
    m_lighting.trackStarted(nowMs());
    m_engine.channelPlay(bassStream, false);
    btnMusicPauseResume->setText(QStringLiteral("Pause"));
    attachBeats();
    tmrMusicInfo->start();
    tmrBPM->start();
    tmrMusicTrackbar->start();
    btnMusicPauseResume->setEnabled(true);
    // Play and add appends the file and points the index at its row, so the advance goes on after
    // it; a single file leaves the index alone.
    if (kind == StartKind::PlayAndAdd) {
        addPlaylistLine(path);
        lbPlayList->setCurrentRow(lbPlayList->count() - 1);
        bassPlaylistIndex = lbPlayList->count() - 1;
    } else if (kind == StartKind::Playlist || kind == StartKind::Advance) {
        bassPlaylistIndex = lbPlayList->currentRow();
    }
    return QString();
}

void MusicPlayer::tmrMusicInfoTimer() {
    const int state = m_engine.channelIsActive(bassStream);
    if (state == AudioEngine::Playing) {
        // Position over a hundredth of the length gives a percentage: a length of 1,000,000 bytes
        // and a position of 250,000 give 25.
        const int64_t length100 = m_engine.channelGetLength(bassStream) / 100;
        const int64_t position = m_engine.channelGetPosition(bassStream);
        pbtrack1pos->setValue(length100 > 0 && position > 0
                                  ? int(std::lround(double(position) / double(length100)))
                                  : 0);
        const uint32_t level = m_engine.channelGetLevel(bassStream);
        // Read right after channelGetLevel: NoPlay or Handle mean the level is not valid, so the
        // bars go to zero and the BPM and trackbar timers stop while polling goes on.
        const AudioError e = AudioEngine::errorGetCode();
        if (e == AudioError::NoPlay || e == AudioError::Handle) {
            pbvoltrack1left->setValue(0);
            pbvoltrack1right->setValue(0);
            tmrBPM->stop();
            tmrMusicTrackbar->stop();
            return;
        }
        // The BPM timer is stopped by a pause, and this tick restarts it on resume.
        if (!tmrBPM->isActive()) tmrBPM->start();
        // Left level in the low 16 bits, right in the high 16.
        const int left = int(level & 0xFFFF), right = int(level >> 16);
        // The lighting may return a new BPM timer interval derived from the levels.
        if (const auto interval = m_lighting.recordLevel(
                left, right, nowMs(), tmrMusicInfo->isActive(), tmrBPM->interval()))
            tmrBPM->setInterval(*interval);
        pbvoltrack1left->setValue(left);
        pbvoltrack1right->setValue(right);
    } else if (state == AudioEngine::Paused) {
        tmrBPM->stop();
        tmrMusicTrackbar->stop();
    } else {
        // The stream ended or is gone: polling stops and the playlist timer tries the next entry.
        tmrBPM->stop();
        tmrMusicTrackbar->stop();
        pbvoltrack1left->setValue(0);
        pbvoltrack1right->setValue(0);
        pbtrack1pos->setValue(0);
        tmrMusicInfo->stop();
        tmrMusicPlaylist->start();
    }
}

void MusicPlayer::tmrMusicTrackbarTimer() {
    if (m_engine.channelIsActive(bassStream) != AudioEngine::Playing) return;
    bassTrackbarUpdating = true;
    const int64_t length = m_engine.channelGetLength(bassStream);
    m_trackbarUnit = trackbarUnit(length);
    Tbtrack1pos->setMaximum(int(length / m_trackbarUnit));
    Tbtrack1pos->setValue(int(m_engine.channelGetPosition(bassStream) / m_trackbarUnit));
    bassTrackbarUpdating = false;
}

// 5,000,000,000 bytes give (4,999,999,999 / 2,147,483,647) + 1 = 3, rounded up to whole
// kBytesPerFrame frames, and length / unit then fits the slider.
int64_t MusicPlayer::trackbarUnit(int64_t lengthBytes) {
    // One step a byte, as long as the track fits the slider; beyond 2 GB of decoded
    // audio (about 3 h 20 min) a step is several whole frames.
    if (lengthBytes <= INT_MAX) return 1;
    const int64_t frame = AudioEngine::kBytesPerFrame;
    // rounded up without a sum that could pass 64 bits
    const int64_t unit = (lengthBytes - 1) / INT_MAX + 1;
    return (unit / frame + (unit % frame != 0)) * frame;
}

void MusicPlayer::Tbtrack1posChange(int value) {
    // The flag set by the trackbar tick stops its own setValue from seeking the stream.
    if (bassTrackbarUpdating) return;
    m_engine.channelSetPosition(bassStream, int64_t(value) * m_trackbarUnit);
}

void MusicPlayer::tmrMusicPlaylistTimer() {
    tmrMusicPlaylist->stop();
    // Runs once per start, and only when the stream has fully stopped.
    if (m_engine.channelIsActive(bassStream) != AudioEngine::Stopped) return;
    const int count = lbPlayList->count();
    if (count == 0 || CountIsChecked(lbPlayList) == 0) return;
    // The next checked entry after the one played last (the first one when none was
    // played yet), wrapping to the top only with "Repeat". An entry that cannot be
    // played is skipped; each is tried at most once a round.
    const int start = bassPlaylistIndex < 0 ? 0 : bassPlaylistIndex + 1;
    QStringList failures;
    for (int n = 0; n < count; ++n) {
        int candidate = start + n;
        if (candidate >= count) {
            if (!chkRepeat->isChecked()) break;
            candidate %= count;
        }
        if (lbPlayList->item(candidate)->checkState() != Qt::Checked) continue;
        lbPlayList->setCurrentRow(candidate);
        auto* item = static_cast<TPlaylistItem*>(
            lbPlayList->item(candidate)->data(Qt::UserRole).value<void*>());
        const QString failed = startSequence(StartKind::Advance, item->fFileName);
        if (failed.isEmpty()) break;
        // The index moves onto the failed entry, so a later advance starts after it.
        bassPlaylistIndex = candidate;
        // said once per entry, not at every round of a repeated playlist
        if (!item->fFailed) failures << failed;
        item->fFailed = true;
    }
    // after the next entry started: the music does not wait for the message
    for (const QString& text : failures) m_context.dialogs().information(text);
}

void MusicPlayer::btnMusicPauseResumeClick() {
    // The button's text is the pause state: "Pause" means the track is playing.
    if (btnMusicPauseResume->text() == QLatin1String("Pause")) {
        m_engine.channelPause(bassStream);
        cancelHeldBeats();  // a beat held for its moment would light a paused track
        tmrBPM->stop();     // and so would a fallback beat; the level tick restarts it on resume
        btnMusicPauseResume->setText(QStringLiteral("Resume"));
        return;
    }
    // A failed resume resets the display, as a stop would.
    if (!m_engine.channelPlay(bassStream, false)) {
        BassError(QStringLiteral("Error playing music!"));
        showStopped();
        return;
    }
    tmrMusicTrackbar->start();  // the position bar moves again after a pause
    btnMusicPauseResume->setText(QStringLiteral("Pause"));
}

void MusicPlayer::btnMusicStopClick() {
    m_engine.channelStop(bassStream);
    // Freeing the stream makes the playlist timer see it as stopped; stopping that timer too means
    // no advance follows.
    m_engine.streamFree(bassStream);
    dropEngineCalls();  // beats already handed over would still light lamps
    cancelHeldBeats();  // and so would beats waiting for their moment
    streams->stopAll();  // the lights keep the last frame's colours
    for (QTimer* t : {tmrMusicInfo, tmrBPM, tmrMusicTrackbar, tmrMusicPlaylist}) t->stop();
    btnMusicPauseResume->setText(QStringLiteral("Pause"));
    btnMusicPauseResume->setEnabled(false);
}

void MusicPlayer::btnMPAddtoplaylistClick() {
    const QStringList files = m_context.dialogs().openFiles(QStringLiteral("Open"), kOpenFilter);
    for (const QString& f : files) addPlaylistLine(f);
}

void MusicPlayer::btnMPRemoveselectedClick() {
    const int row = lbPlayList->currentRow();
    if (row < 0) return;
    // takeItem hands the line over; it is deleted, and then the unique_ptr owning its entry is
    // erased.
    QListWidgetItem* line = lbPlayList->takeItem(row);
    auto* item = static_cast<TPlaylistItem*>(line->data(Qt::UserRole).value<void*>());
    delete line;
    std::erase_if(m_items, [item](const auto& p) { return p.get() == item; });
    // keep the index on the entry played last; when that one goes, the next advance
    // plays the entry that took its place
    if (row <= bassPlaylistIndex) --bassPlaylistIndex;
}

void MusicPlayer::btnMPClearplaylistClick() {
    lbPlayList->clear();
    m_items.clear();
    // At -1 the next advance starts at row 0.
    bassPlaylistIndex = -1;
}

void MusicPlayer::btnMPUpClick() {
    const int row = lbPlayList->currentRow();
    if (row <= 0) return;
    lbPlayList->insertItem(row - 1, lbPlayList->takeItem(row));
    lbPlayList->setCurrentRow(row - 1);
    // The rows swap, and the index follows the entry played last.
    if (bassPlaylistIndex == row)
        bassPlaylistIndex = row - 1;
    else if (bassPlaylistIndex == row - 1)
        bassPlaylistIndex = row;
}

void MusicPlayer::btnMPDownClick() {
    const int row = lbPlayList->currentRow();
    if (row < 0 || row >= lbPlayList->count() - 1) return;
    lbPlayList->insertItem(row + 1, lbPlayList->takeItem(row));
    lbPlayList->setCurrentRow(row + 1);
    // The same swap as moving up, one row down.
    if (bassPlaylistIndex == row)
        bassPlaylistIndex = row + 1;
    else if (bassPlaylistIndex == row + 1)
        bassPlaylistIndex = row;
}

void MusicPlayer::lbMusicBulbsChange() {
    // Keeps the selected light in view when the selection changes.
    if (QListWidgetItem* line = lbMusicBulbs->currentItem()) lbMusicBulbs->scrollToItem(line);
}
