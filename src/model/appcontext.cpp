/*
 * Forwards the model's calls to the application's services and keeps the list of loaded bridges,
 * along with the listeners told of each one added.
 */
#include "model/appcontext.h"

#include "model/tbridge.h"
#include "ui/dialogs.h"
#include "ui/logbook.h"

AppContext::AppContext(PageHost& pages, HttpClient& http, const AppOptions& options,
                       LoadingWindow loading)
    : m_pages(pages), m_http(http), m_options(options), m_loading(std::move(loading)) {}

void AppContext::Add2Log(const QString& text) const {
    LogBook::instance().add(text);
}

void AppContext::SetLoadingText(const QString& text) const {
    if (m_loading.setText) m_loading.setText(text);
}

QProgressBar* AppContext::loadingProgressBar() const {
    return m_loading.progressBar ? m_loading.progressBar() : nullptr;
}

Dialogs& AppContext::dialogs() const {
    return ::dialogs();
}

QList<TBridge*> AppContext::bridges() const {
    QList<TBridge*> list;
    // Entries whose bridge has been deleted read null through the QPointer and are left out.
    for (const auto& b : m_bridges)
        if (b) list.append(b.data());
    return list;
}

void AppContext::addBridge(TBridge* bridge) {
    m_bridges.append(bridge);
    // Handlers run in registration order; a handler registered later is not told of earlier
    // bridges.
    for (const auto& told : m_bridgeAdded) told(bridge);
}
