#pragma once

// The dashboard tiles' logic. Each tile only reads state containers and writes settings through
// them; none keeps state of its own.

#include "screens/client/ClientViewModel.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orv {

// Outbound mode: one radio row per mode but direct.
class OutboundModeModel : public orv::ClientViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The current mode's name ("rule", "global", "direct").
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    // The rows: value (the mode's name) and title.
    Q_PROPERTY(QVariantList modes READ modes NOTIFY modesChanged)

public:
    explicit OutboundModeModel(QObject* parent = nullptr);
    explicit OutboundModeModel(const ClientContext& context, QObject* parent = nullptr);

    QString mode() const;
    QVariantList modes() const;
    // A row was chosen; names that are no mode are ignored.
    Q_INVOKABLE void choose(const QString& mode);

signals:
    void modeChanged();
    void modesChanged();

private:
    void follow() override;
    QString m_last;
};

// The TUN tile's switch: the overrides' tun.enable.
class TunTileModel : public orv::ClientViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enable READ enable WRITE setEnable NOTIFY enableChanged)

public:
    explicit TunTileModel(QObject* parent = nullptr);
    explicit TunTileModel(const ClientContext& context, QObject* parent = nullptr);

    bool enable() const;
    void setEnable(bool enable);

signals:
    void enableChanged();

private:
    void follow() override;
    bool m_last = false;
};

// The system-proxy tile's switch: the network settings' systemProxy.
class SystemProxyTileModel : public orv::ClientViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool systemProxy READ systemProxy WRITE setSystemProxy NOTIFY systemProxyChanged)

public:
    explicit SystemProxyTileModel(QObject* parent = nullptr);
    explicit SystemProxyTileModel(const ClientContext& context, QObject* parent = nullptr);

    bool systemProxy() const;
    void setSystemProxy(bool on);

signals:
    void systemProxyChanged();

private:
    void follow() override;
    bool m_last = false;
};

// Total traffic since the start, as two display values with units.
class TrafficUsageModel : public orv::ClientViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double upBytes READ upBytes NOTIFY trafficChanged)
    Q_PROPERTY(double downBytes READ downBytes NOTIFY trafficChanged)
    Q_PROPERTY(QString upValue READ upValue NOTIFY trafficChanged)
    Q_PROPERTY(QString upUnit READ upUnit NOTIFY trafficChanged)
    Q_PROPERTY(QString downValue READ downValue NOTIFY trafficChanged)
    Q_PROPERTY(QString downUnit READ downUnit NOTIFY trafficChanged)

public:
    explicit TrafficUsageModel(QObject* parent = nullptr);
    explicit TrafficUsageModel(const ClientContext& context, QObject* parent = nullptr);

    double upBytes() const;
    double downBytes() const;
    QString upValue() const;
    QString upUnit() const;
    QString downValue() const;
    QString downUnit() const;

    // The legend fits when its wider text plus 24 (swatch and gap) is not wider than the room.
    Q_INVOKABLE static bool legendFits(double widerTextWidth, double available) { return widerTextWidth + 24 <= available; }

signals:
    void trafficChanged();

private:
    void follow() override;
};

// The local address: a spinner while unknown, "No network" when empty, else the address.
class IntranetIpModel : public orv::ClientViewModel {
    Q_OBJECT
    QML_ELEMENT
    // "loading", "none" or "address".
    Q_PROPERTY(QString status READ status NOTIFY addressChanged)
    Q_PROPERTY(QString text READ text NOTIFY addressChanged)

public:
    explicit IntranetIpModel(QObject* parent = nullptr);
    explicit IntranetIpModel(const ClientContext& context, QObject* parent = nullptr);

    QString status() const;
    QString text() const;

signals:
    void addressChanged();

private:
    void follow() override;
};

} // namespace orv
