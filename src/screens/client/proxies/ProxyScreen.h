#pragma once

// The proxy screens' service for QML: the actions backed by the controller, the selectors the
// screens read, and what outlives one opened node sheet (each group's scroll offset, the group
// the sheet opens on). One per engine, over the ProxyContext the engine was handed.

#include "model/Enums.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orv {

class ProxyActions;
class Selectors;

// What the proxy screens are built over; the composition hands its engine the product's, a test
// its own. The selectors are required; without actions (no controller) the screens only show.
struct ProxyContext {
    ProxyActions* actions = nullptr;
    Selectors* selectors = nullptr;
};

// The context of the engine that made `viewModel`; none, or one without selectors, stops the
// process.
const ProxyContext& proxyContextOf(const QObject& viewModel);

// What a proxy view-model reads its context through: its engine's, taken in classBegin(), or the
// one a test built it over.
class ProxyContextUser {
protected:
    ProxyContextUser() = default;
    explicit ProxyContextUser(const ProxyContext& context) : m_proxyContext(&context) {}

    void takeContext(const QObject& viewModel) { m_proxyContext = &proxyContextOf(viewModel); }
    Selectors& selectors() const { return *m_proxyContext->selectors; }
    ProxyActions* actions() const { return m_proxyContext->actions; }

private:
    const ProxyContext* m_proxyContext = nullptr;
};

class ProxyScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString lastGroupName READ lastGroupName NOTIFY lastGroupNameChanged)

public:
    // The engine's own, over the context it was handed.
    static ProxyScreen* create(QQmlEngine* engine, QJSEngine*);
    // One over a test's own context.
    explicit ProxyScreen(const ProxyContext& context, QObject* parent = nullptr);

    QString lastGroupName() const { return m_lastGroupName; }
    // Called as a sheet opens: it opens on the controller's current group when there is one.
    Q_INVOKABLE void rememberCurrentGroup();

    Q_INVOKABLE double scrollPosition(const QString& groupName) const { return m_scrollPositions.value(groupName); }
    Q_INVOKABLE void setScrollPosition(const QString& groupName, double offset) { m_scrollPositions[groupName] = offset; }

    // A card's height for a card type, from the theme's one-line text heights.
    Q_INVOKABLE double itemHeight(int cardType) const;

    // A card pressed: true when the node was chosen (the sheet then closes); other group kinds
    // only tell the user they cannot be chosen.
    Q_INVOKABLE bool pick(const QString& groupName, const QString& proxyName, int groupType);
    // The subscription alert's action: the navigation entry at `index`.
    Q_INVOKABLE void toPage(int index);
    // A card's delay cell pressed.
    Q_INVOKABLE void testProxy(const QString& proxyName, const QString& testUrl);

    // A delay cell's form for a shown delay (undefined: never tested): 0 test button, 1 spinner,
    // 2 time-out, 3 value.
    Q_INVOKABLE static double sheetSnap(double extent);
    Q_INVOKABLE static int delayCell(const QVariant& delay);
    Q_INVOKABLE static QString cardDelayText(const QVariant& delay);
    Q_INVOKABLE static QColor cardDelayColor(const QVariant& delay);

signals:
    void lastGroupNameChanged();
    // A node was chosen from a card: the sheet it sits in closes.
    void nodePicked();

private:
    ProxyActions* m_actions = nullptr;
    QString m_lastGroupName;
    QHash<QString, double> m_scrollPositions;
};

// A shown delay as QML sees it: undefined when there is none.
QVariant delayToVariant(const std::optional<int>& delay);
std::optional<int> delayFromVariant(const QVariant& delay);

} // namespace orv
