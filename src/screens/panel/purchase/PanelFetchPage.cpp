/*
 * Keeps the loading, error and lifetime state for pages that supply their own refetch(). One
 * changed() signal covers all three properties, and a language change emits it too, so bindings
 * are read again.
 */
#include "screens/panel/purchase/PanelFetchPage.h"

#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "services/ApiService.h"

namespace orv {

PanelFetchPage::PanelFetchPage(QObject* parent) : QObject(parent)
{
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            &PanelFetchPage::changed);
}

PanelFetchPage::~PanelFetchPage()
{
    m_active = false;
}

ApiService& PanelFetchPage::api() const
{
    return m_api ? *m_api : apiService();
}

void PanelFetchPage::start()
{
    // A repeated start() does not fetch again; later reloads go through refetch() directly.
    if (m_started)
        return;
    m_started = true;
    refetch();
}

void PanelFetchPage::dispose()
{
    m_active = false;
    m_fetch.cancel();
}

void PanelFetchPage::beginLoading()
{
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
}

void PanelFetchPage::finishLoading(std::optional<QString> error)
{
    m_isLoading = false;
    m_errorMessage = std::move(error);
    emit changed();
}

} // namespace orv
