#include "screens/panel/profile/InviteCodeManagerModel.h"

#include "l10n/AppLocalizations.h"
#include "screens/panel/profile/ProfileViewModel.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/ScreenSupport.h"
#include "widgets/Clipboard.h"

using namespace Qt::StringLiterals;

namespace orv {

InviteCodeManagerModel::InviteCodeManagerModel(QObject* parent)
    : QObject(parent)
    , m_codes(new KeyedListModel(u"code"_s, {"code", "createdText"}, this))
{
    m_notifier.watch(this);
}

InviteCodeManagerModel::~InviteCodeManagerModel()
{
    m_life.dispose();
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
    if (m_life.active() && m_page)
        m_page->snack(text);
}

void InviteCodeManagerModel::setExpanded(bool value)
{
    if (m_isExpanded == value)
        return;
    m_isExpanded = value;
    m_notifier.publish();
    if (value && !m_fetched && !m_life.isLoading())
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
    if (!m_life.active() || !m_page)
        co_return;
    QPointer<InviteCodeManagerModel> self(this);
    ApiService& api = m_page->api();
    // The rows are taken while the request still counts as running, so they show as it ends.
    const std::function<QCoro::Task<>()> fetch = [self, &api]() -> QCoro::Task<> {
        auto fetching = api.fetchInviteCodes();
        const QList<InviteCode> codes = co_await fetching;
        if (!self || !self->m_life.active())
            co_return;
        QList<QVariantMap> rows;
        for (const InviteCode& c : codes)
            rows.append(QVariantMap{{u"code"_s, c.code}, {u"createdText"_s, profile::inviteCreatedText(c.created_at)}});
        self->m_codes->assign(rows);
        self->m_fetched = true;
    };
    auto running = m_life.runRequest(*this, fetch, PageLifetime::FailureText::whole);
    co_await running;
}

QCoro::Task<> InviteCodeManagerModel::runCreate()
{
    if (!m_createGuard.pass()) {
        tell(appLocalizations().createInviteCodeBusy());
        co_return;
    }
    if (!m_life.active() || !m_page)
        co_return;
    QPointer<InviteCodeManagerModel> self(this);
    ApiService& api = m_page->api();
    // The list is fetched anew within the same request, so the box stays busy until it shows.
    const std::function<QCoro::Task<>()> create = [self, &api]() -> QCoro::Task<> {
        auto creating = api.createInviteCode();
        co_await creating;
        if (!self || !self->m_life.active())
            co_return;
        auto fetching = self->runFetch();
        co_await fetching;
    };
    auto running = m_life.runRequest(*this, create);
    const bool created = co_await running;
    if (!self)
        co_return;
    if (created)
        tell(appLocalizations().createInviteCodeSuccess());
    else if (m_life.active())
        tell(appLocalizations().createInviteCodeFailed() + u": "_s + m_life.errorMessage());
}

void InviteCodeManagerModel::copyInviteCode(const QString& code)
{
    const AppLocalizations& l = appLocalizations();
    if (!m_page)
        return;
    try {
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
