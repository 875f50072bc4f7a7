#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include <QListWidget>

#include "ui/appoptions.h"

class Dialogs;
class HttpClient;
class PageHost;
class QListWidget;
class QProgressBar;
class TBridge;

// What the bridge model needs from the application: the log, the loading
// window while it is up, the tree and its pages, the GUI thread's synchronous
// client, the dialogs and the other bridges. The main window creates it and
// hands it down; the model never reaches for the main window itself.
class AppContext {
public:
    struct LoadingWindow {
        std::function<void(const QString&)> setText;  // SetLoadingText
        std::function<QProgressBar*()> progressBar;   // nullptr once it is gone
    };

    AppContext(PageHost& pages, HttpClient& http, const AppOptions& options, LoadingWindow loading);

    void Add2Log(const QString& text) const;
    void SetLoadingText(const QString& text) const;
    // The loading window's progress bar while the loading window is visible.
    QProgressBar* loadingProgressBar() const;

    PageHost& pages() const { return m_pages; }
    HttpClient& http() const { return m_http; }
    Dialogs& dialogs() const;
    const AppOptions& options() const { return m_options; }

    // The loaded bridges, in load order.
    QList<TBridge*> bridges() const;
    void addBridge(TBridge* bridge);
    // Told of every bridge added from now on (the music tab's stream rows).
    void onBridgeAdded(std::function<void(TBridge*)> handler) {
        m_bridgeAdded.push_back(std::move(handler));
    }

    // The music player's list of lights the beats drive (nullptr until it exists).
    QListWidget* musicLightList() const { return m_musicLights; }
    void setMusicLightList(QListWidget* list) { m_musicLights = list; }

private:
    PageHost& m_pages;
    HttpClient& m_http;
    const AppOptions& m_options;
    LoadingWindow m_loading;
    QList<QPointer<TBridge>> m_bridges;
    QPointer<QListWidget> m_musicLights;
    std::vector<std::function<void(TBridge*)>> m_bridgeAdded;
};
