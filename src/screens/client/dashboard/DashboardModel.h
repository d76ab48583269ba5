#pragma once

// The dashboard page's logic: the grid's column count, the saved tiles it shows and the ones
// that can be added, saving an edit, the table from widget to component, and what happens when
// the page becomes current (the notice pop-up check and the carousel load).

#include "screens/client/ClientViewModel.h"

#include "model/Enums.h"
#include "model/Json.h"
#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orv {

template <class T> class Selector;

struct NoticePopup {
    QString title;
    QString content;
    bool operator==(const NoticePopup&) const = default;
};

namespace DashboardRules {
// max(4 × ⌈width ÷ 350⌉, 8): each tile spans 4 columns.
int columns(double viewWidth);
// The saved tiles the grid shows, in their order: offered on this platform, never the proxy
// selector (it sits in the header card) nor the local address.
QList<DashboardWidget> shownWidgets(const QList<DashboardWidget>& saved);
// Every tile, in enumeration order, that is not on the grid, is offered here and is not the
// proxy selector.
QList<DashboardWidget> addableWidgets(const QList<DashboardWidget>& current);
// The component of a widget; it may not be built yet.
QUrl componentUrl(DashboardWidget widget);
// The first notice to pop up: shown (true or 1) and tagged "OpenClash". Throws on a "show"
// that is neither a flag nor a whole number, a "tags" that is no list, or a title or content
// that is no text.
std::optional<NoticePopup> noticeToShow(const QList<Json>& notices, const QString& fallbackTitle);
} // namespace DashboardRules

// Where the page gets the remote configuration and the notices: the panel clients in the
// product, a test's fakes in its own engine.
class PaymentSuccessNotifier;

struct DashboardServices {
    std::function<QCoro::Task<RemoteConfig>()> fetchConfig;
    std::function<QCoro::Task<QList<Json>>()> fetchNotices;
    // Tells of a paid order or a redeemed gift card.
    PaymentSuccessNotifier* paymentSuccess = nullptr;
};

class DashboardModel : public orv::ClientViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    // Narrower than 400: smaller paddings and sizes.
    Q_PROPERTY(bool small READ small NOTIFY layoutChanged)
    // The grid's items: id (the widget's name), crossAxisCellCount, url, available.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY tilesChanged)
    Q_PROPERTY(bool isCurrent READ isCurrent NOTIFY isCurrentChanged)
    Q_PROPERTY(bool hasCheckedNotices READ hasCheckedNotices NOTIFY hasCheckedNoticesChanged)
    // The remote configuration's carousel: image and address of each entry.
    Q_PROPERTY(QVariantList carousel READ carousel NOTIFY carouselChanged)
    // The header card's and the pop-ups' components, resolved.
    Q_PROPERTY(QUrl subscriptionCardUrl READ subscriptionCardUrl CONSTANT)
    Q_PROPERTY(QUrl proxySelectorUrl READ proxySelectorUrl CONSTANT)
    Q_PROPERTY(QUrl carouselUrl READ carouselUrl CONSTANT)
    Q_PROPERTY(QUrl noticePageUrl READ noticePageUrl CONSTANT)
    Q_PROPERTY(QUrl noticeDialogUrl READ noticeDialogUrl CONSTANT)
    Q_PROPERTY(QUrl planDetailPageUrl READ planDetailPageUrl CONSTANT)

public:
    // QML's: it reads its engine's context and services in classBegin().
    explicit DashboardModel(QObject* parent = nullptr);
    // `context` and `services` outlive the model.
    DashboardModel(const ClientContext& context, const DashboardServices& services, QObject* parent = nullptr);
    void classBegin() override;

    int columns() const;
    bool small() const;
    QVariantList tiles() const;
    bool isCurrent() const;
    bool hasCheckedNotices() const { return m_hasCheckedNotices; }
    QVariantList carousel() const { return m_carousel; }
    static QUrl subscriptionCardUrl();
    static QUrl proxySelectorUrl();
    static QUrl carouselUrl();
    static QUrl noticePageUrl();
    static QUrl noticeDialogUrl();
    static QUrl planDetailPageUrl();

    // A grid item for a widget.
    static QVariantMap tileItem(DashboardWidget widget);
    // The tiles that can join the grid holding `items`.
    Q_INVOKABLE QVariantList addableTiles(const QVariantList& items) const;
    // The grid saved an edit: its items become the saved list.
    Q_INVOKABLE void save(const QVariantList& items);
    // Whether a component of the application is there.
    Q_INVOKABLE static bool componentAvailable(const QUrl& url);
    // Where a component is: the URL itself, else a file of that name in a folder of the same
    // module; the URL unchanged when there is none.
    Q_INVOKABLE static QUrl resolveComponent(const QUrl& url);

    QCoro::Task<> checkNotices();
    QCoro::Task<> loadCarouselData();

signals:
    void layoutChanged();
    void tilesChanged();
    void isCurrentChanged();
    void hasCheckedNoticesChanged();
    void carouselChanged();
    // The page became current: it installs its app-bar actions and the start button.
    void activated();
    // A notice to show in a dialog.
    void noticePopup(const QString& title, const QString& content);
    // A paid order or a redeemed gift card: the subscription card reloads.
    void paymentSucceeded();

private:
    void follow() override;
    void onCurrentChanged();
    const DashboardServices& services() const;
    // Follows the payments of the services.
    void watchPayments();

    const DashboardServices* m_services = nullptr;
    Selector<bool>* m_isCurrent = nullptr;
    QList<DashboardWidget> m_tiles;
    int m_columns = 8;
    bool m_small = false;
    bool m_lastCurrent = false;
    bool m_hasCheckedNotices = false;
    bool m_checkingNotices = false;
    QVariantList m_carousel;
};

} // namespace orv
