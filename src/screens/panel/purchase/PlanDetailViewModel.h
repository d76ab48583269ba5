#pragma once

// The plan detail page: the plan's periods (and, for an eligible subscription, its traffic-reset
// package), the coupon check, the amount to pay, and the order that leads to the payment page.

#include "model/KeyedListModel.h"
#include "model/PropertyNotifier.h"
#include "screens/panel/PageLifetime.h"
#include "screens/panel/PanelValues.h"
#include "screens/panel/purchase/PurchaseRules.h"
#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orv {

class ApiService;
class SubscribeInfoNotifier;

class PlanDetailViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // A PlanDetailValue; anything else is read as an empty plan.
    Q_PROPERTY(QVariant planDetail READ planDetailValue WRITE setPlanDetail NOTIFY planDetailChanged)
    Q_PROPERTY(QString planName READ planName NOTIFY planNameChanged)
    Q_PROPERTY(QString planSummary READ planSummary NOTIFY planSummaryChanged)
    // A row per offered period: type, period, price, months, isReset, isLoading, shouldShow,
    // priceText, perPeriodText, hasDiscount, discountedText.
    Q_PROPERTY(orv::KeyedListModel* options READ options CONSTANT)
    Q_PROPERTY(QString selectedType READ selectedType NOTIFY selectedTypeChanged)
    Q_PROPERTY(bool isCheckingCoupon READ isCheckingCoupon NOTIFY isCheckingCouponChanged)
    Q_PROPERTY(bool hasCoupon READ hasCoupon NOTIFY hasCouponChanged)
    Q_PROPERTY(QString couponName READ couponName NOTIFY couponNameChanged)
    Q_PROPERTY(QString couponDescription READ couponDescription NOTIFY couponDescriptionChanged)
    Q_PROPERTY(QString couponError READ couponError NOTIFY couponErrorChanged)
    Q_PROPERTY(bool isCreatingOrder READ isCreatingOrder NOTIFY isCreatingOrderChanged)
    // The summary card of the selected period.
    Q_PROPERTY(QString summaryPeriod READ summaryPeriod NOTIFY summaryPeriodChanged)
    Q_PROPERTY(QString summaryPrice READ summaryPrice NOTIFY summaryPriceChanged)
    Q_PROPERTY(QString summaryDiscounted READ summaryDiscounted NOTIFY summaryDiscountedChanged)
    Q_PROPERTY(QString amountToPay READ amountToPay NOTIFY amountToPayChanged)

public:
    struct Deps {
        ApiService* api = nullptr;                      // required; QML: its engine's
        SubscribeInfoNotifier* subscribeInfo = nullptr; // required; QML: its engine's
        std::function<qint64()> nowSeconds;             // none: the wall clock
    };

    explicit PlanDetailViewModel(QObject* parent = nullptr);
    // Made by QML: the panel client and the subscription holder are its engine's PageContext's;
    // one made in C++ is handed them.
    void classBegin() override;
    void componentComplete() override {}
    ~PlanDetailViewModel() override;
    void setDeps(Deps deps);

    QVariant planDetailValue() const { return QVariant::fromValue(PlanDetailValue{m_plan}); }
    void setPlanDetail(const QVariant& value);
    const PlanDetail& plan() const { return m_plan; }

    // After the first frame: the subscription is fetched when none is loaded yet.
    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();
    Q_INVOKABLE void select(const QString& type);
    Q_INVOKABLE void checkCoupon(const QString& code);
    Q_INVOKABLE void buyNow();

    QCoro::Task<> checkCouponTask(const QString& code);
    QCoro::Task<> createOrderTask();

    QString planName() const { return m_plan.name; }
    QString planSummary() const;
    KeyedListModel* options() const { return m_optionRows; }
    QString selectedType() const { return m_selectedType; }
    bool isCheckingCoupon() const { return m_isCheckingCoupon; }
    bool hasCoupon() const { return m_coupon.has_value(); }
    QString couponName() const { return m_coupon ? m_coupon->name : QString(); }
    QString couponDescription() const { return m_coupon ? m_coupon->getDiscountDescription() : QString(); }
    QString couponError() const { return m_couponError.value_or(QString()); }
    bool isCreatingOrder() const { return m_isCreatingOrder; }
    QString summaryPeriod() const;
    QString summaryPrice() const;
    QString summaryDiscounted() const;
    QString amountToPay() const;

    // The reset package may be bought for this subscription.
    static bool shouldShowResetPackage(const PlanDetail& plan, const std::optional<SubscribeInfo>& info, qint64 nowSeconds);

signals:
    void planDetailChanged();
    void planNameChanged();
    void planSummaryChanged();
    void selectedTypeChanged();
    void isCheckingCouponChanged();
    void hasCouponChanged();
    void couponNameChanged();
    void couponDescriptionChanged();
    void couponErrorChanged();
    void isCreatingOrderChanged();
    void summaryPeriodChanged();
    void summaryPriceChanged();
    void summaryDiscountedChanged();
    void amountToPayChanged();
    // The payment page to push: tradeNo, couponCode (absent without one), originalPrice, finalPrice.
    void paymentReady(const QVariantMap& arguments);

private:
    struct Option {
        QString type;
        QString period;
        qint64 price = 0;
        int months = 0;
        bool isReset = false;
    };
    ApiService& api() const;
    SubscribeInfoNotifier& subscription() const;
    qint64 now() const;
    QList<Option> priceOptions() const;
    const Option* selected() const;
    qint64 discounted(qint64 price) const;
    void setCoupon(std::optional<purchase::Coupon> coupon);
    bool resetLoading() const;
    QList<QVariantMap> optionRows() const;
    void publish();

    Deps m_deps;
    PropertyNotifier m_notifier;
    KeyedListModel* const m_optionRows;
    PlanDetail m_plan;
    // Built at first use; the first option is preselected then.
    mutable std::optional<QList<Option>> m_cachedPriceOptions;
    mutable QString m_selectedType;
    bool m_isCheckingCoupon = false;
    std::optional<purchase::Coupon> m_coupon;
    std::optional<QString> m_couponError;
    bool m_isCreatingOrder = false;
    mutable QHash<qint64, qint64> m_discountCache;
    bool m_subscriptionFailed = false;
    PageLifetime m_life;
};

} // namespace orv
