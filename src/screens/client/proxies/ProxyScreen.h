#pragma once

// The proxy screens' service for QML: the actions backed by the controller, the selectors the
// screens read, and what outlives one opened node sheet (each group's scroll offset, the group
// the sheet opens on). C++ owns the one instance; the shell fills it at wiring time.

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

class ProxyScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString lastGroupName READ lastGroupName NOTIFY lastGroupNameChanged)

public:
    static ProxyScreen* instance();
    static ProxyScreen* create(QQmlEngine*, QJSEngine*);

    void setActions(ProxyActions* actions) { m_actions = actions; }
    ProxyActions* actions() const { return m_actions; }
    // None: the process-wide selectors.
    void setSelectors(Selectors* selectors) { m_selectors = selectors; }
    Selectors& selectors() const;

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
    ProxyScreen() = default;

    ProxyActions* m_actions = nullptr;
    Selectors* m_selectors = nullptr;
    QString m_lastGroupName;
    QHash<QString, double> m_scrollPositions;
};

// A shown delay as QML sees it: undefined when there is none.
QVariant delayToVariant(const std::optional<int>& delay);
std::optional<int> delayFromVariant(const QVariant& delay);

} // namespace orv
