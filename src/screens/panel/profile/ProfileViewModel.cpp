/*
 * Drives the account page: it loads the user and subscription records, answers taps, opens the
 * commission dialogs and signs out. classBegin fills m_context, from which the accessors take the
 * services; start then opens the page's life and triggers the first fetch, and dispose ends both.
 * Each user action detaches a coroutine that first copies or watches what it needs, because the
 * page can close during a request. The child boxes of the page reach the panel through api() and
 * report through snack().
 */
#include "screens/panel/profile/ProfileViewModel.h"

#include "bridge/Preferences.h"
#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "screens/panel/subscription/SubscriptionCardPorts.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/PanelState.h"
#include "services/ScreenSupport.h"
#include "widgets/Dialogs.h"
#include "widgets/EngineContext.h"
#include "widgets/LinkOpener.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

// How long a snack bar of this page stays, four seconds.
constexpr Millis kSnack{4000};

// A page of another screen module, by its file name; empty while this program has none.
QString screenPage(const QString& module, const QString& file)
{
    const QString path = u":/qt/qml/Orvane/Screens/"_s + module + u'/' + file;
    // QFile wants the path as ":/qt/…", QML wants the same path as "qrc:/qt/…", hence the prefix
    // added only to the result.
    return QFile::exists(path) ? u"qrc"_s + path : QString();
}

} // namespace

ProfileViewModel::ProfileViewModel(QObject* parent) : QObject(parent)
{
    // The texts are built from the catalog when read, so a change of language has to publish them
    // again although no field has changed.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this,
            [this] { m_notifier.publish(); });
    m_notifier.watch(this);
}

ProfileViewModel::~ProfileViewModel()
{
    m_life.dispose();
}

void ProfileViewModel::classBegin()
{
    // QML calls this after construction and before it sets the properties, so the accessors below
    // can be used from bindings but not from the constructor.
    m_context = engine::contextOf<PageContext>(*this);
}

ApiService& ProfileViewModel::api() const
{
    return engine::required(m_context.api, *this, "panel client");
}

PaymentSuccessNotifier& ProfileViewModel::paymentSuccess() const
{
    return engine::required(m_context.paymentSuccess, *this, "payment notifier");
}

PagePorts* ProfileViewModel::ports() const
{
    return &engine::required(m_context.ports, *this, "page ports");
}

DialogPresenter& ProfileViewModel::dialogs() const
{
    return engine::required(m_context.dialogs, *this, "dialogs");
}

qint64 ProfileViewModel::now() const
{
    // The context may supply its own clock; expiry decisions and the press guard both follow it
    // through this method.
    return m_context.nowMs ? m_context.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

// Read afresh each time the page is drawn: the configuration may arrive later in the run.
profile::SupportRows ProfileViewModel::rows() const
{
    // The notifier reads the rows once as the model is made, before the context is read.
    static const std::optional<RemoteConfig> none;
    return profile::supportRows(m_context.config ? m_context.config->cachedRemoteConfig : none);
}

const std::optional<RemoteConfig>& ProfileViewModel::remoteConfig() const
{
    return engine::required(m_context.config, *this, "remote configuration").cachedRemoteConfig;
}

// Texts are dropped once the page's life has ended, so late answers may call this without a check
// of their own as long as the model exists.
void ProfileViewModel::snack(const QString& text, SnackTone tone)
{
    if (PagePorts* p = ports(); p && m_life.active())
        p->showSnackBar(text, kSnack, tone);
}

void ProfileViewModel::start()
{
    // fetchData does nothing on an inactive page, so the life has to start before the first fetch.
    if (!m_life.start())
        return;
    m_expiryGuard.setClock([this] { return now(); });
    fetchData();
}

void ProfileViewModel::dispose()
{
    m_life.dispose();
    m_fetch.cancel();
}

void ProfileViewModel::fetchData()
{
    detach(runFetch());
}

QCoro::Task<> ProfileViewModel::runFetch()
{
    if (!m_life.active())
        co_return;
    m_life.beginLoading();
    // Every fetch opens a new round. An answer whose round is no longer current is thrown away, so
    // a slow older fetch cannot overwrite a newer one.
    const FetchGuard::Ticket round = m_fetch.begin();
    try {
        // Taken once, so that the second request does not go through the model after the first
        // co_await.
        ApiService& client = api();
        auto userFetch = client.fetchUserInfo();
        const UserInfoResponse user = co_await userFetch;
        auto subscriptionFetch = client.fetchSubscribeInfo();
        const SubscribeResponse subscription = co_await subscriptionFetch;
        // Nothing is stored until both answers are in: if the subscription request fails, the
        // earlier user record stays as well. The round is asked before any member is touched.
        if (!round.isCurrent())
            co_return;
        // The shared holders are filled before the page's own copies and the publish, so whoever
        // reacts to the publish finds both up to date.
        engine::required(m_context.userInfo, *this, "account holder").setState(user.data);
        engine::required(m_context.subscribeInfo, *this, "subscription holder").setState(subscription.data);
        m_userInfo = user.data;
        m_subscribeInfo = subscription.data;
        m_life.setLoading(false);
        m_notifier.publish();
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (!round.isCurrent())
            co_return;
        m_life.finishLoading(appLocalizations().getMessageFailed() + u": "_s + text);
    }
}

void ProfileViewModel::setExpanded(bool value)
{
    if (m_isExpanded == value)
        return;
    m_isExpanded = value;
    m_notifier.publish();
}

QString ProfileViewModel::avatarLetter() const
{
    const QString e = email();
    // Empty until an e-mail is known, otherwise its first character in upper case: "b" gives "B".
    return e.isEmpty() ? QString() : e.left(1).toUpper();
}

QString ProfileViewModel::currentCommissionLine() const
{
    return appLocalizations().currentCommissionBalance() + u"："_s + commissionText();
}

QString ProfileViewModel::trafficText() const
{
    // Before the first successful fetch there is no record, and a default one stands in.
    return profile::trafficText(m_subscribeInfo.value_or(SubscribeInfo{}));
}

QString ProfileViewModel::toolsPageUrl()
{
    return screenPage(u"Settings"_s, u"ToolsFragment.qml"_s);
}

QString ProfileViewModel::customerServicePageUrl()
{
    return screenPage(u"Panel"_s, u"CustomerServicePage.qml"_s);
}

// --- taps -----------------------------------------------------------------------------------

void ProfileViewModel::tapExpiry()
{
    detach(runExpiryTap());
}

QCoro::Task<> ProfileViewModel::runExpiryTap()
{
    switch (profile::expiryTap(m_subscribeInfo, now())) {
    case profile::ExpiryTap::nothing:
        co_return;
    case profile::ExpiryTap::toPlans: {
        SubscriptionCardPorts& home = engine::required(m_context.home, *this, "home screen ports");
        const QList<NavigationItem> items = home.navigationItems();
        // The plans page is found by its label because its index depends on the navigation list;
        // the first match is opened, and without one the tap does nothing.
        for (int i = 0; i < items.size(); ++i)
            if (items[i].label == PageLabel::plans) {
                home.toPage(i);
                break;
            }
        co_return;
    }
    case profile::ExpiryTap::planDetail:
        break;
    }
    // Only the plan request is limited by the guard; the jump to the plans page above returns
    // before reaching it.
    if (!m_expiryGuard.pass() || !m_life.active())
        co_return;
    QPointer<ProfileViewModel> self(this);
    // m_subscribeInfo can be read without a test here, since expiryTap answers planDetail only
    // when a record with a plan exists.
    const qint64 planId = m_subscribeInfo->plan.id;
    QPointer<PendingResult> waiting = dialogs().showProgress(appLocalizations().gettingPlanInfo());
    try {
        auto fetching = api().fetchPlanDetail(planId);
        const PlanDetail detail = co_await fetching;
        // The progress dialog is closed whether or not the page is still there, in both outcomes;
        // otherwise it would stay on screen after the page closed.
        if (waiting)
            waiting->close();
        if (self && m_life.active())
            emit planDetailReady(QVariant::fromValue(PlanDetailValue{detail}));
    } catch (...) {
        const QString text = panel::failureTextPlain(std::current_exception());
        if (waiting)
            waiting->close();
        if (self && m_life.active())
            snack(appLocalizations().gettingPlanInfoFailed() + u": "_s + text, SnackTone::error);
    }
}

void ProfileViewModel::openRoute(const QString& route)
{
    if (PagePorts* p = ports())
        detach([](PagePorts* p, const QString& routeArgument) -> QCoro::Task<> {
            // The lambda captures nothing, because captures would die with the lambda object while
            // the coroutine is suspended. The route arrives by reference and is copied into the
            // frame before the first co_await.
            const QString route = routeArgument;
            auto pushing = p->pushNamed(route);
            (void)co_await pushing;
        }(p, route));
}

void ProfileViewModel::launchUrl(const QString& type)
{
    try {
        // Throws when the configuration or the address is missing; that text is shown unchanged.
        const QString address = profile::linkAddress(remoteConfig(), type);
        // Only a web address reaches the system; anything else is reported like a failed open.
        if (!LinkOpener::instance()->open(address))
            snack(appLocalizations().unableToOpenLink() + u"："_s + address);
    } catch (const PanelFailure& failure) {
        snack(failure.text());
    }
}

// --- commission -----------------------------------------------------------------------------

void ProfileViewModel::showWithdrawDialog(QQmlComponent* dialog)
{
    detach(runWithdrawDialog(dialog));
}

QCoro::Task<> ProfileViewModel::runWithdrawDialog(QQmlComponent* dialog)
{
    if (!m_life.active() || !dialog)
        co_return;
    QPointer<ProfileViewModel> self(this);
    // The component belongs to the caller and may be destroyed while the methods are being
    // fetched.
    QPointer<QQmlComponent> form(dialog);
    QPointer<PendingResult> waiting = dialogs().showProgress(appLocalizations().getWithdraw());
    QStringList methods;
    try {
        auto fetching = api().fetchWithdrawConfig();
        const Json config = co_await fetching;
        const auto list = config.find("withdraw_methods");
        // A missing or malformed list is thrown into the catch below, so it closes the progress
        // dialog and is reported like a failed request.
        if (list == config.end() || !list->is_array())
            throw PanelFailure(u"withdraw_methods 数据格式错误"_s);
        // An entry that cannot be turned into text becomes "null" instead of being left out, so
        // the list keeps its length.
        for (const Json& method : *list)
            methods << SafeTypeConverter::safeToString(method).value_or(u"null"_s);
    } catch (...) {
        const QString text = panel::failureTextPlain(std::current_exception());
        if (waiting)
            waiting->close();
        if (self && m_life.active())
            snack(appLocalizations().getWithdrawConfigFailed() + u": "_s + text);
        co_return;
    }
    // Closed before the page is tested, so the progress dialog goes away even when the form will
    // not open.
    if (waiting)
        waiting->close();
    if (!self || !m_life.active() || !form)
        co_return;
    // An empty list is a valid answer and means that withdrawal is switched off, which is told
    // instead of opening a form without a choice.
    if (methods.isEmpty()) {
        snack(appLocalizations().disableWithdraw());
        co_return;
    }
    dialogs().showCommonDialog(form, { { u"page"_s, QVariant::fromValue(this) }, { u"methods"_s, methods } });
}

void ProfileViewModel::showTransferDialog(QQmlComponent* dialog)
{
    // No request comes first here: the amount is checked against the commission already loaded
    // when the form is submitted.
    if (m_life.active() && dialog)
        dialogs().showCommonDialog(dialog, { { u"page"_s, QVariant::fromValue(this) } });
}

// --- logout ---------------------------------------------------------------------------------

void ProfileViewModel::logout(QQmlComponent* confirmation)
{
    detach(runLogout(confirmation));
}

QCoro::Task<> ProfileViewModel::runLogout(QQmlComponent* confirmation)
{
    if (!m_life.active() || !confirmation)
        co_return;
    // Taken before the dialog: the page (and this model) may be gone once it is answered, and
    // the sign-out still runs to its end. The e-mail, the remembered flag and the saved
    // password stay for the sign-in page.
    ApiService& client = api();
    Preferences& store = engine::required(m_context.preferences, *this, "preferences");
    // From here on the coroutine uses only these locals and no member, which is why it needs no
    // QPointer to the model.
    PagePorts* const p = ports();
    QPointer<PendingResult> dialog = dialogs().showCommonDialog(confirmation, {});
    auto answering = awaitResult(dialog);
    const std::optional<QVariant> answer = co_await answering;
    // Only a real boolean true signs out. A dismissed dialog gives no answer, and a number such as
    // 1 fails the type test although toBool would accept it.
    if (!answer || answer->typeId() != QMetaType::Bool || !answer->toBool())
        co_return;
    // The token and the automatic sign-in are cleared before the route changes, so the page opened
    // at "/" finds neither.
    client.clearToken();
    store.setBool(Preferences::kAutoLogin, false);
    if (p) {
        p->updateTray();
        p->replaceNamed(u"/"_s);
    }
}

} // namespace orv
