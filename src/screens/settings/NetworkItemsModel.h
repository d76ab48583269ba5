#pragma once

// The network settings rows: the system-proxy switch and its bypass list (NetworkProps) and the
// TUN switch and stack (the tun record of the core-configuration overrides). Each row reads and
// writes its own field through the state containers, wherever the row is shown.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace orv {

class StateProviders;

class NetworkItemsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool systemProxy READ systemProxy WRITE setSystemProxy NOTIFY systemProxyChanged)
    Q_PROPERTY(QStringList bypassDomain READ bypassDomain WRITE setBypassDomain NOTIFY bypassDomainChanged)
    Q_PROPERTY(bool tunEnable READ tunEnable WRITE setTunEnable NOTIFY tunEnableChanged)
    // The stack's name, which is also its display text.
    Q_PROPERTY(QString tunStack READ tunStack WRITE setTunStack NOTIFY tunStackChanged)
    Q_PROPERTY(QStringList tunStacks READ tunStacks CONSTANT)

public:
    explicit NetworkItemsModel(QObject* parent = nullptr);
    NetworkItemsModel(StateProviders& providers, QObject* parent = nullptr);

    // The containers the rows created from QML use; the process-wide ones when unset.
    static void setDefaultProviders(StateProviders* providers);

    bool systemProxy() const;
    void setSystemProxy(bool on);
    QStringList bypassDomain() const;
    void setBypassDomain(const QStringList& domains);
    bool tunEnable() const;
    void setTunEnable(bool enable);
    QString tunStack() const;
    // A name that is no stack changes nothing.
    void setTunStack(const QString& stack);
    static QStringList tunStacks();

    // The bypass list's reset: the default list.
    Q_INVOKABLE void resetBypassDomain();

signals:
    void systemProxyChanged();
    void bypassDomainChanged();
    void tunEnableChanged();
    void tunStackChanged();

private:
    StateProviders& m_providers;
    bool m_systemProxy = false;
    QStringList m_bypassDomain;
    bool m_tunEnable = false;
    QString m_tunStack;
};

} // namespace orv
