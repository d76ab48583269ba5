#pragma once

// The controller's backup, recovery and logs: the backup archive of the settings and the profile
// files, its restore, the in-app log list and its export.

#include "app/GlobalState.h"
#include "app/Providers.h"
#include "app/controller/ControllerSupport.h"

#include "model/Log.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>

namespace orv {

class AppPath;
class Picker;

struct BackupAndLogsDeps {
    AppPath* appPath = nullptr; // required
    Picker* picker = nullptr;   // none: logs are not exported
    WallClock now;
};

class BackupAndLogs {
public:
    BackupAndLogs(StateProviders& providers, BackupAndLogsDeps deps);

    QCoro::Task<QByteArray> backupData();
    QCoro::Task<> recoveryData(const QByteArray& bytes, RecoveryOption option);
    QCoro::Task<bool> exportLogs();
    void addLog(const Log& log);

    static QByteArray encodeLogs(const QList<Log>& logs);

private:
    QCoro::Task<> applyRecovered(const Config& config, RecoveryOption option);
    QDateTime now() const { return nowOr(m_deps.now); }

    StateProviders& m_providers;
    GlobalState& m_global;
    BackupAndLogsDeps m_deps;
};

} // namespace orv
