#pragma once

// One group's grid: its members as cards (sorted as the proxies style asks, without DIRECT and
// REJECT), the layout values of the grid and the group's chosen node. Its rows follow the group's
// state in place, so a finished delay test re-sorts a delay-sorted group without a reset.

#include "screens/client/proxies/ProxyScreen.h"

#include "model/Group.h"

#include <QAbstractListModel>
#include <QMetaObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orv {

class ProxyGroupModel : public QAbstractListModel, public QQmlParserStatus, private ProxyContextUser {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString groupName READ groupName WRITE setGroupName NOTIFY groupNameChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(int cardType READ cardType NOTIFY layoutChanged)
    Q_PROPERTY(int groupType READ groupType NOTIFY layoutChanged)
    Q_PROPERTY(QString testUrl READ testUrl NOTIFY layoutChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectedNameChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, TypeRole, KeyRole, DelayRole, DescRole, SelectedRole };

    // QML's: it reads its engine's context in classBegin().
    explicit ProxyGroupModel(QObject* parent = nullptr);
    explicit ProxyGroupModel(const ProxyContext& context, QObject* parent = nullptr);

    void classBegin() override { takeContext(*this); }
    void componentComplete() override {}

    QString groupName() const { return m_groupName; }
    void setGroupName(const QString& name);
    int columns() const { return m_columns; }
    int cardType() const { return m_cardType; }
    int groupType() const { return m_groupType; }
    QString testUrl() const { return m_testUrl; }
    QString selectedName() const { return m_selectedName; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void groupNameChanged();
    void layoutChanged();
    void selectedNameChanged();

private:
    void rebuild();
    void syncRows(const QList<Proxy>& next);
    void refreshSelected();
    void refreshCells();
    void disconnectAll();

    QString m_groupName;
    QList<Proxy> m_proxies;
    int m_columns = 2;
    int m_cardType = 0;
    int m_groupType = 0;
    QString m_testUrl;
    QString m_selectedName;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace orv
