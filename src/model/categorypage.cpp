/*
 * Builds a category page on its first request: the host makes the empty page, then the optional
 * builder fills it once.
 */
#include "model/categorypage.h"

#include "ui/pagehost.h"

CategoryPage::CategoryPage(PageHost& host, QString title, Builder build, QObject* parent)
    : QObject(parent), m_host(host), m_title(std::move(title)), m_build(std::move(build)) {}

QWidget* CategoryPage::objectPage() {
    // m_page is a QPointer, so if the built page is destroyed it reads as null and the next call
    // builds a fresh one.
    if (!m_page) {
        m_page = m_host.newPage(m_title);
        if (m_build) m_build(m_page);
    }
    return m_page;
}
