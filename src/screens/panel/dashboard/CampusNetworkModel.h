#pragma once

// The campus network tile: its switch shows on while the core uses the hosts table and the
// client's DNS settings; switching it on (after a confirmation) merges the service's campus
// entries into the hosts table, switching it off undoes what that changed. Both runs push the
// configuration, restart the core and download the current URL profile again, with a progress
// dialog and a closing two-second message.

#include "CampusNetworkRules.h"

#include "services/PanelRecords.h"
#include "widgets/PendingResult.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orv {

class DialogPresenter;
class PagePorts;
class StateProviders;

// The dialogs of a run; the kit's by default, a recorder in tests.
class CampusDialogs {
public:
    virtual ~CampusDialogs() = default;
    // The warning before switching on: true only when confirmed.
    virtual QCoro::Task<bool> confirm(const QString& title, const QString& warning) = 0;
    virtual void showProgress(const QString& message) = 0; // replaces the open one
    virtual void closeProgress() = 0;
    virtual void showMessage(const QString& message, int iconCode) = 0;
};

// Where a run gets the remote configuration, the state and the controller, and where the note
// of what switching on changed is kept. The composition hands the product's to the engine, a
// test its own; every member is set.
struct CampusNetworkServices {
    std::function<QCoro::Task<RemoteConfig>()> fetchConfig;
    StateProviders* providers = nullptr;
    PagePorts* ports = nullptr;
    CampusDialogs* dialogs = nullptr;
    // The stored note: read (none when absent), write (false when it could not be stored), remove.
    std::function<QCoro::Task<std::optional<QString>>()> readRecord;
    std::function<QCoro::Task<bool>(QString)> writeRecord;
    std::function<void()> removeRecord;
};

// The kit's dialogs over the presenter it is handed, one progress dialog at a time. The
// composition keeps one beside the tiles' services, so a run closes its dialog also after its
// tile has gone.
class KitCampusDialogs final : public CampusDialogs {
public:
    explicit KitCampusDialogs(DialogPresenter& dialogs)
        : m_dialogs(dialogs)
    {
    }
    QCoro::Task<bool> confirm(const QString& title, const QString& warning) override;
    void showProgress(const QString& message) override;
    void closeProgress() override;
    void showMessage(const QString& message, int iconCode) override;

private:
    DialogPresenter& m_dialogs;
    QPointer<PendingResult> m_progress;
};

class CampusNetworkModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool isOn READ isOn NOTIFY isOnChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    static constexpr int kSuccessIcon = 0xE159;
    static constexpr int kErrorIcon = 0xE237;
    // The preference key of the note.
    static inline const QString kRecordKey = QStringLiteral("campusNetworkRecord");

    // Made by QML: the services are its engine's, read in classBegin().
    explicit CampusNetworkModel(QObject* parent = nullptr);
    explicit CampusNetworkModel(const CampusNetworkServices& services, QObject* parent = nullptr);
    ~CampusNetworkModel() override;

    void classBegin() override;
    void componentComplete() override {}

    bool isOn() const { return m_isOn; }
    bool running() const { return m_running; }

    // The switch was moved: on asks first, off runs at once.
    Q_INVOKABLE void change(bool value);

    QCoro::Task<> switchOn();
    QCoro::Task<> enable();
    QCoro::Task<> disable();

signals:
    void isOnChanged();
    void runningChanged();

private:
    void attach(const CampusNetworkServices& services);
    StateProviders& providers() const { return *m_services->providers; }
    PagePorts* ports() const { return m_services->ports; }
    CampusDialogs& dialogs() const { return *m_services->dialogs; }
    void refresh();
    void setRunning(bool value);
    // Restart and download, shared by both runs; throws their failure.
    QCoro::Task<> restartAndUpdate(const QString& restartingText);

    const CampusNetworkServices* m_services = nullptr;
    bool m_isOn = false;
    bool m_running = false;
};

} // namespace orv
