#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// `lumora --demo`: two simulated bridges, the lamp panel and Lumora itself, each its own
// process, with the data folder and the demo track in one temporary folder. This process
// only looks after them: whatever way the demo ends (Lumora closed, Ctrl-C, a helper
// that crashed) it stops the others and removes the folder.
class DemoSession : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QString helperDir;      // lumora-bridge-sim, lumora-lamp-panel, lumora-demo-track
        QString program;        // lumora itself
        QStringList arguments;  // more arguments for lumora, after the demo's own
        QString tempRoot;       // where the demo's folder goes
    };

    explicit DemoSession(Setup setup, QObject* parent = nullptr);
    ~DemoSession() override;  // stops whatever still runs and removes the folder

    // Starts the simulator, writes the data folder and the track, then starts the lamp
    // panel and Lumora. False (and why) when the demo cannot start; nothing is left then.
    bool start(QString* why);
    // Ends Lumora, the panel and the simulator (each within a few seconds), removes the
    // folder, then reports `finished`. Later calls do nothing.
    void stop(int exitCode);
    QString folder() const;

    static constexpr const char* kSimulator = "lumora-bridge-sim";
    static constexpr const char* kLampPanel = "lumora-lamp-panel";
    static constexpr const char* kTrackMaker = "lumora-demo-track";

Q_SIGNALS:
    void finished(int exitCode);

private:
    std::unique_ptr<QProcess> startHelper(const QString& name, const QStringList& arguments,
                                          QProcess::ProcessChannelMode channels);
    bool readSimulatorAddresses(QString* why);
    bool makeTrack(const QString& path, QString* why);
    void helperEnded(QProcess* process, const QString& what);

    Setup m_setup;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QProcess> m_simulator;
    std::unique_ptr<QProcess> m_panel;
    std::unique_ptr<QProcess> m_lumora;
    QStringList m_bridges;  // 127.0.0.1:PORT of each simulated bridge
    QStringList m_serials;
    QString m_ssdp;
    QString m_mdns;
    bool m_stopping = false;
};

// The demo as a program of its own: returns the exit code (Lumora's, 1 when the demo
// could not start or a helper crashed, 128 + N on signal N).
int runDemo(int argc, char** argv, const QStringList& lumoraArguments,
            const QString& executableDir);
