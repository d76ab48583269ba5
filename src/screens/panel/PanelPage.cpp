/*
 * Ties a page's QML signals to its lifetime part and hands subclasses their services. Loading and
 * error writes go through m_life, whose callbacks come back here as the change signals. The
 * context must be in place before start(), since each service getter reads it and requires the
 * service to be there.
 */
#include "screens/panel/PanelPage.h"

#include "services/ScreenSupport.h"
#include "widgets/EngineContext.h"

#include <QPointer>

#include <utility>

namespace orv {

PanelPage::PanelPage(QObject* parent, Opens opens)
    : QObject(parent)
    , m_life([this] { emit isLoadingChanged(); }, [this] { showError(); }, opens == Opens::loading)
{
}

// Compares with what was last told, since one callback serves both properties: going from no error
// to an empty text changes hasError only, as errorMessage reads empty before and after.
void PanelPage::showError()
{
    // None and an empty text read alike as the message, not as the flag.
    const bool hadError = std::exchange(m_shownHasError, m_life.hasError());
    const QString message = std::exchange(m_shownMessage, m_life.errorMessage());
    if (m_shownHasError != hadError)
        emit hasErrorChanged();
    if (m_shownMessage != message)
        emit errorMessageChanged();
}

PanelPage::~PanelPage()
{
    m_life.dispose();
}

void PanelPage::setContext(PageContext context)
{
    m_context = std::move(context);
    // Read from m_context, as the argument has been moved from; nowMs() gets its time through this
    // guard too.
    m_guard.setClock(m_context.nowMs);
}

void PanelPage::classBegin()
{
    // QML calls this before setting the object's properties, so their setters already find the
    // services.
    setContext(engine::contextOf<PageContext>(*this));
}

void PanelPage::start()
{
    if (m_life.start())
        refresh();
}

void PanelPage::dispose()
{
    m_life.dispose();
    m_fetch.cancel();
}

ApiService& PanelPage::api() const
{
    return engine::required(m_context.api, *this, "panel client");
}

Preferences& PanelPage::prefs() const
{
    return engine::required(m_context.preferences, *this, "preferences");
}

PagePorts* PanelPage::ports() const
{
    return &engine::required(m_context.ports, *this, "page ports");
}

DialogPresenter& PanelPage::dialogs() const
{
    return engine::required(m_context.dialogs, *this, "dialogs");
}

TimerSource& PanelPage::timers() const
{
    return engine::required(m_context.timers, *this, "timer source");
}

void PanelPage::setLoading(bool value)
{
    m_life.setLoading(value);
}

void PanelPage::setError(std::optional<QString> message)
{
    m_life.setError(std::move(message));
}

void PanelPage::beginLoading()
{
    m_life.beginLoading();
}

void PanelPage::finishLoading(std::optional<QString> error)
{
    m_life.finishLoading(std::move(error));
}

QCoro::Task<bool> PanelPage::runRequest(const std::function<QCoro::Task<>()>& action)
{
    return m_life.runRequest(*this, action);
}

void PanelPage::showSnackBar(const QString& text, SnackTone tone)
{
    // ports() is asked for only by a page still active, so a late continuation stops here.
    if (!m_life.active())
        return;
    ports()->showSnackBar(text, Millis(4000), tone);
}

} // namespace orv
