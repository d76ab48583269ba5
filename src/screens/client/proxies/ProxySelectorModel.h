#pragma once

// The dashboard's node tile: the main group's current node and its delay, the subscription's
// state, the move off DIRECT or REJECT, and the node sheet's two header actions with their
// status line.

#include "screens/client/proxies/ProxyScreen.h"

#include "model/Group.h"
#include "model/PropertyNotifier.h"
#include "model/Profile.h"

#include <QCoroTask>

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class ProxyActions;

class ProxySelectorModel : public QObject, public QQmlParserStatus, private ProxyContextUser {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The subscription state: the last import's status unless set.
    Q_PROPERTY(bool subscriptionValid READ subscriptionValid WRITE setSubscriptionValid NOTIFY subscriptionValidChanged)
    Q_PROPERTY(QString subscriptionMessage READ subscriptionMessage WRITE setSubscriptionMessage NOTIFY subscriptionMessageChanged)

    Q_PROPERTY(QStringList groupNames READ groupNames NOTIFY groupNamesChanged)
    Q_PROPERTY(QString mainGroup READ mainGroup NOTIFY mainGroupChanged)
    Q_PROPERTY(bool hasGroups READ hasGroups NOTIFY hasGroupsChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY validChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(QString nodeLine READ nodeLine NOTIFY nodeLineChanged)
    Q_PROPERTY(QVariant delay READ delay NOTIFY delayChanged)
    Q_PROPERTY(bool showDelay READ showDelay NOTIFY showDelayChanged)
    Q_PROPERTY(QColor delayColor READ delayColor NOTIFY delayColorChanged)

    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY hasStatusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(int statusType READ statusType NOTIFY statusTypeChanged)
    // The subscription update of the open sheet is under way.
    Q_PROPERTY(bool renewing READ renewing NOTIFY renewingChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY statusColorChanged)
    Q_PROPERTY(int statusGlyph READ statusGlyph NOTIFY statusGlyphChanged)

public:
    // QML's: it reads its engine's context in classBegin().
    explicit ProxySelectorModel(QObject* parent = nullptr);
    explicit ProxySelectorModel(const ProxyContext& context, QObject* parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    bool subscriptionValid() const { return m_subscriptionValid; }
    void setSubscriptionValid(bool valid);
    QString subscriptionMessage() const { return m_subscriptionMessage; }
    void setSubscriptionMessage(const QString& message);

    QStringList groupNames() const { return m_groupNames; }
    QString mainGroup() const { return m_mainGroup.value_or(QString()); }
    bool hasGroups() const { return !m_groupNames.isEmpty(); }
    bool valid() const { return m_subscriptionValid && hasGroups(); }
    bool active() const { return valid(); }
    QString nodeLine() const { return m_nodeLine; }
    QVariant delay() const;
    bool showDelay() const { return active() && m_delay && *m_delay > 0; }
    QColor delayColor() const;

    bool hasStatus() const { return m_status.has_value(); }
    QString statusMessage() const;
    int statusType() const { return m_status ? m_status->type : 0; }
    bool renewing() const;
    QColor statusColor() const;
    int statusGlyph() const;

    // The tile pressed: opens the sheet when active, else raises the subscription alert.
    Q_INVOKABLE void tap();
    // The sheet is opening: its status starts empty.
    Q_INVOKABLE void sheetOpened();
    Q_INVOKABLE void sheetClosed();
    Q_INVOKABLE void latencyTest();
    Q_INVOKABLE void renewSubscription();

signals:
    void subscriptionValidChanged();
    void subscriptionMessageChanged();
    void groupNamesChanged();
    void mainGroupChanged();
    void hasGroupsChanged();
    void validChanged();
    void activeChanged();
    void nodeLineChanged();
    void delayChanged();
    void showDelayChanged();
    void delayColorChanged();
    void hasStatusChanged();
    void statusMessageChanged();
    void statusTypeChanged();
    void statusColorChanged();
    void statusGlyphChanged();
    void renewingChanged();
    void openSheetRequested();
    // `plansIndex` is the plans page's place in the navigation, -1 when it has none.
    void alertRequested(const QString& message, int plansIndex);

private:
    // Kept as a catalog key and a detail, so the line follows the language.
    struct Status {
        QString key;
        QString detail; // null: none; after the message and ": " otherwise
        int type = 0;
    };

    static QCoro::Task<> runLatencyTest(ProxySelectorModel* model, ProxyActions& actions, const Group& group, int sheet);
    static QCoro::Task<> runRenewal(ProxySelectorModel* model, ProxyActions& actions, const Profile& profile, int sheet);
    void follow();
    void rebuild(bool checkSwitch);
    void autoSwitch();
    void setStatus(int sheet, const QString& key, int type, const QString& detail = QString());
    static QString text(const QString& key);

    bool m_subscriptionValid = false;
    QString m_subscriptionMessage;
    QStringList m_groupNames;
    std::optional<QString> m_mainGroup;
    QString m_nodeLine;
    std::optional<int> m_delay;
    std::optional<Status> m_status;
    int m_sheet = 0; // which opened sheet the status belongs to
    PropertyNotifier m_notifier;
};

} // namespace orv
