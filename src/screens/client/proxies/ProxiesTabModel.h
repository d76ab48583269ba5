#pragma once

// The group tabs of the node sheet: which tab is selected, and when the tab controller is made
// anew (only when the number of groups changes; renames and reorders keep it). Every tab change
// becomes the profile's current group.

#include "screens/client/proxies/ProxyScreen.h"

#include "app/SelectorStates.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class ProxiesTabModel : public QObject, public QQmlParserStatus, private ProxyContextUser {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString initialGroupName READ initialGroupName WRITE setInitialGroupName NOTIFY initialGroupNameChanged)
    Q_PROPERTY(QStringList groupNames READ groupNames NOTIFY groupNamesChanged)
    Q_PROPERTY(QString currentGroupName READ currentGroupName NOTIFY groupNamesChanged)
    Q_PROPERTY(bool hasController READ hasController NOTIFY controllerChanged)
    // Grows each time the controller is made anew; the view rebuilds its tab bar on a change.
    Q_PROPERTY(int controllerGeneration READ controllerGeneration NOTIFY controllerChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)

public:
    // QML's: it reads its engine's context in classBegin().
    explicit ProxiesTabModel(QObject* parent = nullptr);
    explicit ProxiesTabModel(const ProxyContext& context, QObject* parent = nullptr);

    QString initialGroupName() const { return m_initialGroupName; }
    void setInitialGroupName(const QString& name);
    QStringList groupNames() const { return m_state ? m_state->groupNames : QStringList(); }
    QString currentGroupName() const;
    bool hasController() const { return m_length > 0; }
    int controllerGeneration() const { return m_generation; }
    int currentIndex() const { return m_index; }

    // A tab chosen by tap or swipe.
    Q_INVOKABLE void selectTab(int index);
    // A group chosen in the more-groups picker: false when it is not among the tabs.
    Q_INVOKABLE bool pickGroup(const QString& name);

    // Starts listening; QML calls it when the initial group is set.
    void start();

    void classBegin() override { takeContext(*this); }
    void componentComplete() override { start(); }

signals:
    void initialGroupNameChanged();
    void groupNamesChanged();
    void controllerChanged();
    void currentIndexChanged();

private:
    void onState(const ProxiesSelectorState& next);
    void tabListener(int index);
    void setIndex(int index);

    QString m_initialGroupName;
    std::optional<ProxiesSelectorState> m_state;
    bool m_started = false;
    int m_length = 0;
    int m_generation = 0;
    int m_index = -1;
};

} // namespace orv
