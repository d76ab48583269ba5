/*
 * Starts a support page's fetch once, however often start is called, and ends the page by clearing
 * its active flag. Disposal also cancels the fetch guard, which the destructor leaves alone.
 */
#include "screens/panel/support/SupportViewModel.h"

namespace orv {

SupportViewModel::~SupportViewModel()
{
    m_active = false;
}

void SupportViewModel::setDeps(SupportDeps deps)
{
    m_deps = std::move(deps);
    m_guard.setClock(m_deps.nowMs);
}

void SupportViewModel::start()
{
    if (m_started)
        return;
    m_started = true;
    refresh();
}

void SupportViewModel::dispose()
{
    m_active = false;
    m_fetch.cancel();
}

void SupportViewModel::snack(const QString& text, SnackTone tone)
{
    // Without ports there is no place to show the text, and it is dropped.
    if (PagePorts* ports = m_deps.portsOrDefault())
        ports->showSnackBar(text, Millis(4000), tone);
}

} // namespace orv
