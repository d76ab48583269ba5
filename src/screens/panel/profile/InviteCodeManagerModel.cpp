/*
 * Keeps the account's invitation codes as rows for the view, and creates and copies codes.
 * Fetching and creating run as detached coroutines that share m_isLoading and m_errorMessage;
 * after each co_await they test self and m_active before touching the model. A creation ends by
 * awaiting the same fetch that opening the box starts, so the rows come from the panel's list
 * alone.
 */
#include "screens/panel/profile/InviteCodeManagerModel.h"

#include "l10n/AppLocalizations.h"
#include "screens/panel/profile/ProfileViewModel.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/ScreenSupport.h"
#include "widgets/Clipboard.h"

using namespace Qt::StringLiterals;

namespace orv {

// The rows are keyed by "code"; the maps built in runFetch have to use these same role names.
InviteCodeManagerModel::InviteCodeManagerModel(QObject* parent)
    : QObject(parent)
    , m_codes(new KeyedListModel(u"code"_s, {"code", "createdText"}, this))
{
    m_notifier.watch(this);
}

InviteCodeManagerModel::~InviteCodeManagerModel()
{
    m_active = false;
}

void InviteCodeManagerModel::setPage(ProfileViewModel* page)
{
    if (m_page == page)
        return;
    m_page = page;
    m_notifier.publish();
}

void InviteCodeManagerModel::tell(const QString& text)
{
    if (m_active && m_page)
        m_page->snack(text);
}

void InviteCodeManagerModel::setExpanded(bool value)
{
    if (m_isExpanded == value)
        return;
    m_isExpanded = value;
    m_notifier.publish();
    // m_fetched turns true only after a successful fetch, so reopening after a failure tries
    // again, while reopening with a list sends nothing.
    if (value && !m_fetched && !m_isLoading)
        fetchInviteCodes();
}

void InviteCodeManagerModel::fetchInviteCodes()
{
    detach(runFetch());
}

void InviteCodeManagerModel::createInviteCode()
{
    detach(runCreate());
}

QCoro::Task<> InviteCodeManagerModel::runFetch()
{
    // A fetch already under way is not a reason to stop here: runCreate awaits this coroutine with
    // m_isLoading already set, and such a check would skip the reload.
    if (!m_active || !m_page)
        co_return;
    QPointer<InviteCodeManagerModel> self(this);
    m_isLoading = true;
    m_errorMessage.reset();
    m_notifier.publish();
    try {
        auto fetching = m_page->api().fetchInviteCodes();
        const QList<InviteCode> codes = co_await fetching;
        if (!self || !m_active)
            co_return;
        QList<QVariantMap> rows;
        for (const InviteCode& c : codes)
            rows.append(QVariantMap{{u"code"_s, c.code}, {u"createdText"_s, profile::inviteCreatedText(c.created_at)}});
        m_codes->assign(rows);
        m_fetched = true;
        m_isLoading = false;
        m_notifier.publish();
    } catch (...) {
        // The text is taken first because it needs only the exception, not the model, which may be
        // gone.
        const QString text = panel::failureText(std::current_exception());
        if (!self || !m_active)
            co_return;
        m_errorMessage = text;
        m_isLoading = false;
        m_notifier.publish();
    }
}

QCoro::Task<> InviteCodeManagerModel::runCreate()
{
    // The guard is asked before anything else, so a press inside the window gets the busy text and
    // no request: after one at 0 ms, a press at 2000 ms is turned away.
    if (!m_createGuard.pass()) {
        tell(appLocalizations().createInviteCodeBusy());
        co_return;
    }
    if (!m_active || !m_page)
        co_return;
    QPointer<InviteCodeManagerModel> self(this);
    m_isLoading = true;
    m_errorMessage.reset();
    m_notifier.publish();
    try {
        auto creating = m_page->api().createInviteCode();
        co_await creating;
        if (!self || !m_active)
            co_return;
        // runFetch handles its own failures and clears m_isLoading itself. The success text
        // therefore also appears when the code was created but the list could not be reloaded; the
        // box then shows the reload's error.
        auto fetching = runFetch();
        co_await fetching;
        if (self)
            tell(appLocalizations().createInviteCodeSuccess());
    } catch (...) {
        const QString text = panel::failureTextPlain(std::current_exception());
        if (!self || !m_active)
            co_return;
        m_errorMessage = text;
        m_isLoading = false;
        m_notifier.publish();
        tell(appLocalizations().createInviteCodeFailed() + u": "_s + text);
    }
}

void InviteCodeManagerModel::copyInviteCode(const QString& code)
{
    const AppLocalizations& l = appLocalizations();
    if (!m_page)
        return;
    try {
        // Throws PanelFailure without a configuration, which adds the reason to the message below;
        // a refused clipboard copy is told without one.
        const QString text = profile::inviteText(m_page->remoteConfig(), code);
        if (!Clipboard::instance()->copy(text)) {
            tell(l.copyInviteCodeFailed());
            return;
        }
        tell(l.copyInviteCodeSuccess());
    } catch (const PanelFailure& failure) {
        tell(l.copyInviteCodeFailed() + u": "_s + failure.text());
    }
}

} // namespace orv
