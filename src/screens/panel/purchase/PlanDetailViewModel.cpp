/*
 * Lists the periods in which a plan can be bought, prices them with an optional coupon and creates
 * the order, whose trade number leaves through paymentReady. setPlanDetail() stores the plan, and
 * priceOptions() derives the options from it and caches them for the rows, the selection and the
 * summary texts. A change of locale, plan or subscription drops that cache and calls publish(),
 * which rebuilds the rows before it notifies QML. The coupon check and the order creation are
 * coroutines that hold a QPointer to the model and test it after their await, since the page may
 * be gone by then.
 */
#include "screens/panel/purchase/PlanDetailViewModel.h"

#include "app/PageContext.h"
#include "widgets/EngineContext.h"

#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "services/ApiService.h"
#include "services/PanelState.h"
#include "services/ScreenSupport.h"
#include "widgets/SnackBarMessenger.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace orv {

using namespace purchase;

PlanDetailViewModel::PlanDetailViewModel(QObject* parent)
    : QObject(parent)
    , m_optionRows(new KeyedListModel(u"type"_s,
                                      {"type", "period", "price", "months", "isReset", "isLoading", "shouldShow",
                                       "priceText", "perPeriodText", "hasDiscount", "discountedText"},
                                      this))
{
    // The cached options contain translated period names, so they have to be built again in the
    // new language.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this, [this] {
        m_cachedPriceOptions.reset();
        publish();
    });
    setDeps({});
    m_notifier.watch(this);
}

void PlanDetailViewModel::publish()
{
    // The periods read the subscription: shown once the services are there.
    if (m_deps.subscribeInfo)
        m_optionRows->assign(optionRows());
    m_notifier.publish();
}

PlanDetailViewModel::~PlanDetailViewModel()
{
    m_life.dispose();
}

void PlanDetailViewModel::setDeps(Deps deps)
{
    // Must come before m_deps is replaced, while it still names the old notifier. Otherwise that
    // one would go on triggering publishes here.
    if (m_deps.subscribeInfo)
        disconnect(m_deps.subscribeInfo, nullptr, this, nullptr);
    m_deps = std::move(deps);
    publish();
    // A new subscription record asks for both flags of the reset package again.
    if (m_deps.subscribeInfo)
        connect(m_deps.subscribeInfo, &SubscribeInfoNotifier::changed, this, [this] {
            m_cachedPriceOptions.reset();
            publish();
        });
}

void PlanDetailViewModel::classBegin()
{
    const auto& context = engine::contextOf<PageContext>(*this);
    // Starts from the current services, so a field the context does not supply, such as
    // nowSeconds, keeps its value.
    Deps deps = m_deps;
    deps.api = context.api;
    deps.subscribeInfo = context.subscribeInfo;
    setDeps(std::move(deps));
}

ApiService& PlanDetailViewModel::api() const
{
    return engine::required(m_deps.api, *this, "panel client");
}

SubscribeInfoNotifier& PlanDetailViewModel::subscription() const
{
    return engine::required(m_deps.subscribeInfo, *this, "subscription holder");
}

qint64 PlanDetailViewModel::now() const
{
    // A supplied clock takes precedence over the system time. Both count in seconds, the unit in
    // which the result is compared with expired_at.
    return m_deps.nowSeconds ? m_deps.nowSeconds() : QDateTime::currentSecsSinceEpoch();
}

void PlanDetailViewModel::setPlanDetail(const QVariant& value)
{
    // A value that holds no plan is replaced by one built from an empty JSON object, so m_plan can
    // be read without a null check.
    m_plan = fromPageValue<PlanDetailValue>(value).value_or(PlanDetail::fromJson(Json::object()));
    // Cache and selection are both cleared before priceOptions() runs: with a filled cache it
    // returns early, and it preselects only when no type is set.
    m_cachedPriceOptions.reset();
    m_selectedType.clear();
    priceOptions(); // preselects the first period
    publish();
}

void PlanDetailViewModel::start()
{
    if (!m_life.start())
        return;
    QPointer<PlanDetailViewModel> self(this);
    // The fetch waits for the next turn of the event loop, so the page's state is tested again
    // there. A subscription that is already loaded is not fetched a second time.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_life.active() || self->subscription().state())
            return;
        auto fetch = [](const QPointer<PlanDetailViewModel>& model, SubscribeInfoNotifier* notifier) -> QCoro::Task<> {
            // The parameter is a reference to a pointer owned by the timer callback, which ends
            // while the fetch is still suspended. This copy lives in the coroutine frame. The
            // lambda captures nothing for the same reason.
            const QPointer<PlanDetailViewModel> vm = model;
            try {
                auto fetching = notifier->fetchSubscribeInfo();
                co_await fetching;
            } catch (...) {
                // Without a subscription the reset package is not offered, rather than checked
                // for ever.
                if (vm && vm->m_life.active()) {
                    vm->m_subscriptionFailed = true;
                    vm->m_cachedPriceOptions.reset();
                    vm->publish();
                }
            }
        };
        detach(fetch(self, &self->subscription()));
    });
}

void PlanDetailViewModel::dispose()
{
    m_life.dispose();
}

bool PlanDetailViewModel::resetLoading() const
{
    // Loading means neither a record nor a failure so far. A record that arrives after a failure
    // still counts, since state() is read each time.
    return !subscription().state() && !m_subscriptionFailed;
}

bool PlanDetailViewModel::shouldShowResetPackage(const PlanDetail& plan, const std::optional<SubscribeInfo>& info,
                                                 qint64 nowSeconds)
{
    // The reset package needs a reset price and a subscription to this same plan. A subscription
    // without an expiry date does not qualify either.
    if (!info || !plan.reset_price || info->plan.id != plan.id)
        return false;
    if (!info->expired_at || plan.renew != 1)
        return false;
    // The second of expiry itself still passes, as only a later time is refused.
    if (nowSeconds > *info->expired_at)
        return false;
    // Also keeps the division below away from zero.
    if (info->transfer_enable <= 0)
        return false;
    // Offered from 80 percent of the quota used: with u 30, d 50 and a quota of 100 the ratio is
    // 0.8 and it shows, with d 49 it is 0.79 and it does not. The casts prevent an integer
    // division, which would give 0 here.
    return double(info->u + info->d) / double(info->transfer_enable) >= 0.8;
}

QList<PlanDetailViewModel::Option> PlanDetailViewModel::priceOptions() const
{
    if (m_cachedPriceOptions)
        return *m_cachedPriceOptions;
    const Json plan = orv::toJson(m_plan);
    QList<Option> options;
    for (const auto& slot : priceSlots()) {
        // A slot for which the plan has no price yields no option, so the list can be empty.
        const auto price = priceOf(plan, slot.key);
        if (!price)
            continue;
        options.append({QString::fromLatin1(slot.key), AppLocalizations::messageByKey(QString::fromUtf16(slot.label)),
                        *price, slot.months, qstrcmp(slot.key, "reset_price") == 0});
    }
    m_cachedPriceOptions = options;
    // Preselects the first option, but leaves an existing choice alone when the cache is merely
    // rebuilt.
    if (m_selectedType.isEmpty() && !options.isEmpty())
        m_selectedType = options.first().type;
    return options;
}

const PlanDetailViewModel::Option* PlanDetailViewModel::selected() const
{
    // Called for its side effect: it fills the cache that is dereferenced next. The returned
    // pointer leads into that cache and is valid only until the cache is reset.
    priceOptions();
    for (const Option& o : *m_cachedPriceOptions)
        if (o.type == m_selectedType)
            return &o;
    return nullptr;
}

qint64 PlanDetailViewModel::discounted(qint64 price) const
{
    if (!m_coupon)
        return price;
    // Results are keyed by price alone and so belong to one coupon. A coupon must be changed
    // through setCoupon(), which clears them.
    const auto hit = m_discountCache.constFind(price);
    if (hit != m_discountCache.cend())
        return *hit;
    const qint64 value = m_coupon->calculateDiscountedPrice(price);
    m_discountCache.insert(price, value);
    return value;
}

QList<QVariantMap> PlanDetailViewModel::optionRows() const
{
    const bool loading = resetLoading();
    const bool show = shouldShowResetPackage(m_plan, subscription().state(), now());
    QList<QVariantMap> rows;
    for (const Option& o : priceOptions()) {
        QVariantMap row;
        row.insert(u"type"_s, o.type);
        row.insert(u"period"_s, o.period);
        row.insert(u"price"_s, o.price);
        row.insert(u"months"_s, o.months);
        row.insert(u"isReset"_s, o.isReset);
        // Loading and hiding concern the reset package only; the other periods are shown whatever
        // the subscription says.
        row.insert(u"isLoading"_s, o.isReset && loading);
        row.insert(u"shouldShow"_s, !o.isReset || show);
        row.insert(u"priceText"_s, formatPrice(o.price));
        const AppLocalizations& l = appLocalizations();
        row.insert(u"perPeriodText"_s, o.type == u"onetime_price"_s ? l.oneTime()
                                       : o.isReset                  ? l.resetPrice()
                                                                    : perMonthText(o.price, o.months));
        const qint64 d = discounted(o.price);
        // A coupon that leaves the price as it was does not count as a discount: 1000 reduced to
        // 800 gives true, 1000 staying 1000 gives false.
        row.insert(u"hasDiscount"_s, m_coupon.has_value() && d != o.price);
        row.insert(u"discountedText"_s, formatPrice(d));
        rows.append(row);
    }
    return rows;
}

QString PlanDetailViewModel::planSummary() const
{
    const AppLocalizations& l = appLocalizations();
    return l.traffic() + u": "_s + QString::number(m_plan.transfer_enable) + u" GB  |  "_s + l.device() + u": "_s
           + (m_plan.device_limit ? QString::number(*m_plan.device_limit) : l.subjectToPackageDescription());
}

void PlanDetailViewModel::select(const QString& type)
{
    priceOptions();
    for (const Option& o : *m_cachedPriceOptions) {
        if (o.type == type) {
            // Choosing the current type again publishes nothing, and an unknown type leaves the
            // selection as it is.
            if (m_selectedType != type) {
                m_selectedType = type;
                publish();
            }
            return;
        }
    }
}

QString PlanDetailViewModel::summaryPeriod() const
{
    const Option* o = selected();
    return o ? o->period : QString();
}

QString PlanDetailViewModel::summaryPrice() const
{
    const Option* o = selected();
    return o ? formatPrice(o->price) : QString();
}

QString PlanDetailViewModel::summaryDiscounted() const
{
    const Option* o = selected();
    // Empty without a coupon, whereas amountToPay() then falls back to the plain price.
    return o && m_coupon ? formatPrice(discounted(o->price)) : QString();
}

QString PlanDetailViewModel::amountToPay() const
{
    const Option* o = selected();
    return o ? formatPrice(discounted(o->price)) : QString();
}

void PlanDetailViewModel::setCoupon(std::optional<Coupon> coupon)
{
    m_coupon = std::move(coupon);
    m_discountCache.clear();
}

void PlanDetailViewModel::checkCoupon(const QString& code)
{
    detach(checkCouponTask(code));
}

QCoro::Task<> PlanDetailViewModel::checkCouponTask(const QString& codeArgument)
{
    // The trimmed copy is also what survives the await, as the caller's string may be gone by
    // then.
    const QString code = codeArgument.trimmed();
    if (code.isEmpty()) {
        m_couponError = appLocalizations().couponCodeInput();
        publish();
        co_return;
    }
    // A check that is already running wins, and the later call is dropped.
    if (m_isCheckingCoupon)
        co_return;
    QPointer<PlanDetailViewModel> self(this);
    m_isCheckingCoupon = true;
    m_couponError.reset();
    // The previous coupon goes before the request, so prices are undiscounted during the check and
    // stay so if it fails.
    setCoupon(std::nullopt);
    publish();
    std::optional<Json> reply;
    try {
        auto check = api().checkCoupon(code, m_plan.id);
        reply = co_await check;
    } catch (...) {
    }
    if (!self)
        co_return;
    m_isCheckingCoupon = false;
    if (reply)
        setCoupon(Coupon::fromJson(*reply));
    else
        m_couponError = appLocalizations().checkCouponFailed();
    publish();
}

void PlanDetailViewModel::buyNow()
{
    detach(createOrderTask());
}

QCoro::Task<> PlanDetailViewModel::createOrderTask()
{
    const Option* option = selected();
    // Stops a second order while one is being created, and does nothing when the plan has no
    // options.
    if (!option || m_isCreatingOrder)
        co_return;
    QPointer<PlanDetailViewModel> self(this);
    m_isCreatingOrder = true;
    publish();
    // Copied before the await because option points into the cache, which a locale change or a new
    // subscription record resets meanwhile.
    const QString period = option->type;
    const qint64 price = option->price;
    const qint64 finalPrice = discounted(price);
    const std::optional<QString> couponCode = m_coupon ? std::optional<QString>(m_coupon->code) : std::nullopt;
    std::optional<QString> tradeNo;
    std::exception_ptr failure;
    try {
        auto create = api().createOrder(m_plan.id, period, couponCode);
        tradeNo = co_await create;
    } catch (...) {
        // Kept for later, since the message is shown only after the checks on the model and the
        // page.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The busy flag is cleared even on an inactive page, but that page then gets neither the error
    // message nor paymentReady.
    m_isCreatingOrder = false;
    publish();
    if (!m_life.active())
        co_return;
    if (!tradeNo) {
        SnackBarMessenger::instance()->show(panel::failureText(failure), SnackBarMessenger::Red);
        co_return;
    }
    // These are the prices from before the request, so a coupon change in the meantime does not
    // alter them. The couponCode key is left out when no coupon was used.
    QVariantMap arguments{{u"tradeNo"_s, *tradeNo}, {u"originalPrice"_s, price}, {u"finalPrice"_s, finalPrice}};
    if (couponCode)
        arguments.insert(u"couponCode"_s, *couponCode);
    emit paymentReady(arguments);
}

} // namespace orv
