/*
 * Packs the settings and profile files into a backup, restores them, and exports the log list.
 * Archive and encoding work goes through onWorker on copies taken beforehand, while the state
 * containers are touched only in the coroutines themselves, outside those jobs. A recovery reads
 * the archive, writes its files, logs the entries that were skipped and only then sets the
 * containers, so their watchers run after the file step.
 */
#include "app/controller/BackupAndLogs.h"

#include "app/BackupArchive.h"

#include "bridge/AppPath.h"
#include "bridge/Picker.h"

#include "model/CommonPrint.h"
#include "model/Other.h"
#include "model/Record.h"
#include "model/Worker.h"

using namespace Qt::StringLiterals;

namespace orv {

BackupAndLogs::BackupAndLogs(StateProviders& providers, BackupAndLogsDeps deps)
    : m_providers(providers), m_global(providers.global), m_deps(std::move(deps))
{
}

void BackupAndLogs::addLog(const Log& log)
{
    // Copies of a bounded list share its entries: this adds in place and tells nobody.
    FixedList<Log> logs = m_providers.logs.state();
    logs.add(log);
}

QByteArray BackupAndLogs::encodeLogs(const QList<Log>& logs)
{
    QStringList lines;
    lines.reserve(logs.size());
    for (const Log& log : logs)
        lines.append(toText(log));
    // No newline follows the last entry, and an empty list gives empty bytes.
    return lines.join(u'\n').toUtf8();
}

QCoro::Task<QByteArray> BackupAndLogs::backupData()
{
    const QString homeDir = m_deps.appPath->homeDirPath();
    const QString profilesDir = m_deps.appPath->profilesPath();
    // Taken before the worker starts, so a setting changed while the archive is being built does
    // not reach it.
    const Json config = toJson(m_global.config);
    const auto job = [config, homeDir, profilesDir] { return BackupArchive::build(config, homeDir, profilesDir); };
    QCoro::Task<QByteArray> task = onWorker<QByteArray>(job);
    const QByteArray bytes = co_await task;
    co_return bytes;
}

QCoro::Task<> BackupAndLogs::recoveryData(const QByteArray& bytesRef, RecoveryOption option)
{
    // The caller's bytes may be gone once this coroutine suspends, so it works from its own copy.
    const QByteArray bytes = bytesRef;
    const auto readJob = [bytes] { return BackupArchive::read(bytes); };
    QCoro::Task<BackupArchive::Contents> reading = onWorker<BackupArchive::Contents>(readJob);
    const BackupArchive::Contents contents = co_await reading;

    const QString homeDir = m_deps.appPath->homeDirPath();
    const QList<Archive::Entry> files = contents.files;
    const auto writeJob = [homeDir, files] {
        QStringList skipped;
        BackupArchive::writeFiles(homeDir, files, &skipped);
        return skipped;
    };
    QCoro::Task<QStringList> writing = onWorker<QStringList>(writeJob);
    const QStringList skippedOnDisk = co_await writing;
    // Entries left out while reading and while writing are both reported here; neither kind stops
    // the recovery.
    for (const QString& name : contents.skipped + skippedOnDisk)
        commonPrint().log(u"backup entry not restored: "_s + name);
    auto applying = applyRecovered(contents.config, option);
    co_await applying;
}

QCoro::Task<> BackupAndLogs::applyRecovered(const Config& configRef, RecoveryOption option)
{
    const Config config = configRef;
    // Profiles are restored under either option, and before the current id is set, so that
    // watchers of the id can find the profile it names.
    for (const Profile& profile : config.profiles)
        m_providers.profiles.setProfile(profile);
    if (option == RecoveryOption::onlyProfiles) {
        // The selection moves only if a profile is current now: with A current and a backup of C
        // and D, C becomes current. Without a current profile the selection stays as it is, and an
        // empty backup is accepted.
        if (m_global.config.currentProfile()) {
            if (config.profiles.isEmpty())
                throw ControllerError(u"The backup holds no profiles"_s);
            m_providers.currentProfileId.setState(config.profiles.first().id);
        }
        co_return;
    }
    std::optional<DAV> dav = config.dav;
    // A backup never carries the WebDAV password: keep the one stored for the same account.
    const std::optional<DAV> held = m_providers.appDAVSetting.state();
    // Both address and user must match, so a stored password is never paired with another account.
    // A password present in the backup wins, and a backup without WebDAV settings clears the
    // stored ones below.
    if (dav && dav->password.isEmpty() && held && held->uri == dav->uri && held->user == dav->user)
        dav->password = held->password;

    m_providers.patchClashConfig.setState(config.patchClashConfig);
    m_providers.appSetting.setState(config.appSetting);
    m_providers.currentProfileId.setState(config.currentProfileId);
    m_providers.appDAVSetting.setState(dav);
    m_providers.themeSetting.setState(config.themeProps);
    m_providers.windowSetting.setState(config.windowProps);
    m_providers.vpnSetting.setState(config.vpnProps);
    m_providers.proxiesStyleSetting.setState(config.proxiesStyle);
    m_providers.overrideDns.setState(config.overrideDns);
    m_providers.networkSetting.setState(config.networkProps);
    m_providers.hotKeyActions.setState(config.hotKeyActions);
}

QCoro::Task<bool> BackupAndLogs::exportLogs()
{
    // A copy of the list as it stands: entries added during the encoding or the file dialog are
    // not exported.
    const QList<Log> logs = m_providers.logs.state().list();
    const auto job = [logs] { return encodeLogs(logs); };
    QCoro::Task<QByteArray> encoding = onWorker<QByteArray>(job);
    const QByteArray bytes = co_await encoding;
    if (!m_deps.picker)
        co_return false;
    const QString name = Other::logFile(now());
    QCoro::Task<std::optional<QString>> saving = m_deps.picker->saveFile(name, bytes);
    const std::optional<QString> path = co_await saving;
    // False when no path came back from the picker, the same answer as having no picker at all.
    co_return path.has_value();
}

} // namespace orv
