#pragma once

// The home shell's logic: which navigation entries the bar or rail offers, which one is
// selected, where the page view stands, the page titles, the rail's label toggle, the loading
// overlay flag and the offset that keeps toasts clear of the bar or rail.

#include "model/KeyedListModel.h"
#include "screens/client/ClientViewModel.h"

#include "model/Enums.h"
#include "model/ViewState.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace orv {

class HomeModel;

namespace HomeRules {
// The Material icon-font code point of a page's destination.
int iconCode(PageLabel label);
// The title of a page: the catalog message named after the label, `my` for the profile page.
QString pageTitle(PageLabel label);
// Where the page's component lives; it may not be built yet.
QUrl pageUrl(PageLabel label);
// The last entry whose label is `label`, else 0.
int selectedIndex(const QList<NavigationItem>& items, PageLabel label);
} // namespace HomeRules

// The live home screens, for the shell: which exist now, and each one as it appears. The
// composition owns one and hands it to the home models (their ClientContext), the screen ports
// and the shell's view; it outlives the engine whose home screens it tracks.
class HomeTracker : public QObject {
    Q_OBJECT
public:
    HomeTracker() = default;

    const QList<HomeModel*>& models() const { return m_models; }
    // On while the controller's view moves the page view: a change of the page label alone
    // then leaves the page where it stands until the view moves it.
    bool pageDriven() const { return m_pageDriven; }
    void setPageDriven(bool driven) { m_pageDriven = driven; }

signals:
    void added(orv::HomeModel* model);

private:
    friend class HomeModel;
    QList<HomeModel*> m_models;
    bool m_pageDriven = false;
};

class HomeModel : public orv::ClientViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The whole navigation table, a row per entry: label, title, icon, keep, url, available.
    Q_PROPERTY(orv::KeyedListModel* table READ table CONSTANT)
    // For each table entry its position among the offered entries, −1 when not offered.
    Q_PROPERTY(QList<int> offeredIndexes READ offeredIndexes NOTIFY offeredIndexesChanged)
    // The offered entries, a row each in display order: label, title, icon.
    Q_PROPERTY(orv::KeyedListModel* items READ items CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY pageIndexChanged)
    // Whether the last move of the page view is animated.
    Q_PROPERTY(bool pageAnimated READ pageAnimated NOTIFY pageIndexChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool mobile READ mobile NOTIFY mobileChanged)
    Q_PROPERTY(bool showLabel READ showLabel NOTIFY showLabelChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QPointF safeMessageOffset READ safeMessageOffset NOTIFY safeMessageOffsetChanged)

public:
    // QML's: it reads its engine's context in classBegin().
    explicit HomeModel(QObject* parent = nullptr);
    explicit HomeModel(const ClientContext& context, QObject* parent = nullptr);
    ~HomeModel() override;

    KeyedListModel* table() const { return m_tableRows; }
    QList<int> offeredIndexes() const;
    KeyedListModel* items() const { return m_itemRows; }
    const QList<NavigationItem>& offered() const { return m_items; }
    int selectedIndex() const { return m_selectedIndex; }
    int pageIndex() const { return m_pageIndex.value_or(0); }
    bool pageAnimated() const { return m_pageAnimated; }
    QString title() const;
    bool mobile() const;
    bool showLabel() const;
    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading);
    QPointF safeMessageOffset() const { return m_safeMessageOffset; }

    // A destination of the bar or rail was chosen.
    Q_INVOKABLE void select(int index);
    // The rail's menu button: flips the labels and keeps the choice in the settings.
    Q_INVOKABLE void toggleLabels();
    // The bar or rail was laid out at this size; at most one update per 100 ms.
    Q_INVOKABLE void reportBarSize(double width, double height);
    // Places the page view on an offered entry, with or without the page animation.
    void showPage(int index, bool animated);

signals:
    void offeredIndexesChanged();
    void selectedIndexChanged();
    void pageIndexChanged();
    void titleChanged();
    void mobileChanged();
    void showLabelChanged();
    void isLoadingChanged();
    void safeMessageOffsetChanged();

private:
    // Follows the state from here on and joins the live home screens.
    void follow() override;
    void connectState();
    void refresh(bool itemsChanged);
    // Brings the table's and the offered entries' rows in place.
    void showRows();
    void updatePageController(bool fromItems);
    void followLabel(bool fromItems);

    // The context's, once the model follows.
    HomeTracker* m_homes = nullptr;
    QList<NavigationItem> m_items;
    KeyedListModel* const m_tableRows;
    KeyedListModel* const m_itemRows;
    int m_selectedIndex = 0;
    std::optional<int> m_pageIndex;
    bool m_pageAnimated = false;
    bool m_isLoading = true;
    bool m_lastMobile = false;
    bool m_lastShowLabel = false;
    QString m_lastTitle;
    QPointF m_safeMessageOffset;
    QSizeF m_pendingBarSize;
    std::optional<quint64> m_trailingReport;
};

} // namespace orv
