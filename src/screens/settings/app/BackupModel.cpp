#include "screens/settings/app/BackupModel.h"

#include "app/PagePorts.h"
#include "app/Providers.h"
#include "bridge/Picker.h"
#include "l10n/AppLocalizations.h"
#include "model/Detach.h"
#include "model/Helpers.h"
#include "model/Other.h"
#include "services/DAVClient.h"

using namespace Qt::StringLiterals;

namespace orv {

namespace {
const QString kDefaultFileName = u"backup.zip"_s;

RecoveryOption optionOf(int index)
{
    return index == 1 ? RecoveryOption::onlyProfiles : RecoveryOption::all;
}
} // namespace

static_assert(BackupModel::kMaxArchiveSize == DAVClient::kMaxArchiveSize);

BackupModel::BackupModel(QObject* parent) : SettingsPageModel(parent) {}

BackupModel::BackupModel(const SettingsContext& context, QObject* parent) : SettingsPageModel(context, parent)
{
    BackupModel::follow();
}

void BackupModel::follow()
{
    m_shownAccount = providers().appDAVSetting.state();
    rebuildClient();
    connect(&providers().appDAVSetting, &Observable::changed, this, [this] {
        const std::optional<DAV> next = providers().appDAVSetting.state();
        if (next == m_shownAccount)
            return;
        m_shownAccount = next;
        emit accountChanged();
        // A new address or new credentials are probed at once; the file name lives in the
        // client too. Transfers under way keep the client they started with.
        rebuildClient();
    });
}

BackupModel::~BackupModel() = default;

bool BackupModel::hasAccount() const
{
    return m_shownAccount.has_value();
}

QString BackupModel::user() const
{
    return m_shownAccount ? m_shownAccount->user : QString();
}

QString BackupModel::fileName() const
{
    return m_shownAccount ? m_shownAccount->fileName : QString();
}

void BackupModel::setConnectivity(int value)
{
    if (m_connectivity == value)
        return;
    m_connectivity = value;
    emit connectivityChanged();
}

void BackupModel::rebuildClient()
{
    if (!m_shownAccount) {
        m_client.reset();
        setConnectivity(0);
        return;
    }
    m_client = std::make_shared<DAVClient>(*m_shownAccount, DAVClient::Options{.proxyDecision = httpProxy()});
    setConnectivity(0);
    const QPointer<BackupModel> self(this);
    const std::weak_ptr<DAVClient> probed = m_client;
    m_client->pingCompleter().thenWith([self, probed](const Future<bool>& done) {
        const auto client = probed.lock();
        // Only the probe of the client the page still shows paints the indicator.
        if (!self || !client || client != self->m_client)
            return;
        bool reachable = false;
        try {
            reachable = done.result();
        } catch (...) {
        }
        self->setConnectivity(reachable ? 1 : 2);
    });
}

QVariantMap BackupModel::accountForm() const
{
    if (!m_shownAccount)
        return {};
    return {{u"uri"_s, m_shownAccount->uri}, {u"user"_s, m_shownAccount->user}, {u"password"_s, m_shownAccount->password}};
}

QVariantMap BackupModel::checkAccount(const QString& uri, const QString& user, const QString& password) const
{
    const AppLocalizations& l = appLocalizations();
    return {{u"uri"_s, uri.isEmpty() || !StringExtension::isUrl(uri) ? l.addressTip() : QString()},
            {u"user"_s, user.isEmpty() ? l.accountTip() : QString()},
            {u"password"_s, password.isEmpty() ? l.passwordTip() : QString()}};
}

bool BackupModel::saveAccount(const QString& uri, const QString& user, const QString& password)
{
    const QVariantMap errors = checkAccount(uri, user, password);
    for (const QVariant& e : errors)
        if (!e.toString().isEmpty())
            return false;
    providers().appDAVSetting.setState(DAV{.uri = uri, .user = user, .password = password, .fileName = kDefaultFileName});
    return true;
}

void BackupModel::deleteAccount()
{
    providers().appDAVSetting.setState(std::nullopt);
}

void BackupModel::setFileName(const QString& name)
{
    providers().appDAVSetting.updateState([&name](const std::optional<DAV>& dav) {
        std::optional<DAV> next = dav;
        if (next)
            next->fileName = name;
        return next;
    });
}

void BackupModel::showDone(GlobalState& global, const QString& title, const QString& text)
{
    detach(global.showMessage(title, text));
}

void BackupModel::backupOnWebDAV()
{
    detach(handleBackupOnWebDAV());
}

void BackupModel::recoveryOnWebDAV(int option)
{
    detach(handleRecoveryOnWebDAV(optionOf(option)));
}

void BackupModel::backupOnLocal()
{
    detach(handleBackupOnLocal());
}

void BackupModel::recoveryOnLocal(int option)
{
    detach(handleRecoveryOnLocal(optionOf(option)));
}

QCoro::Task<> BackupModel::handleBackupOnWebDAV()
{
    GlobalState& shared = global(); // outlives the page
    PagePorts* const pagePorts = ports();
    const std::shared_ptr<DAVClient> client = m_client;
    if (!pagePorts || !client)
        co_return;
    const std::function<QCoro::Task<bool>()> work = [pagePorts, client]() -> QCoro::Task<bool> {
        auto building = pagePorts->backupData();
        const QByteArray bytes = co_await building;
        auto sending = client->backup(bytes);
        co_return co_await sending;
    };
    const AppLocalizations& l = appLocalizations();
    auto running = loadingRun(work, l.backup());
    const std::optional<bool> done = co_await running;
    if (done == true)
        showDone(shared, appLocalizations().backup(), appLocalizations().backupSuccess());
}

QCoro::Task<> BackupModel::handleRecoveryOnWebDAV(RecoveryOption option)
{
    GlobalState& shared = global(); // outlives the page
    PagePorts* const pagePorts = ports();
    const std::shared_ptr<DAVClient> client = m_client;
    if (!pagePorts || !client || !active())
        co_return;
    const QPointer<BackupModel> self(this);
    const std::function<QCoro::Task<bool>()> work = [pagePorts, client, option, self]() -> QCoro::Task<bool> {
        auto downloading = client->recovery();
        const QByteArray bytes = co_await downloading;
        // The page closed meanwhile: the download is not applied.
        if (!self || !self->active())
            co_return false;
        auto applying = pagePorts->recoveryData(bytes, option);
        co_await applying;
        co_return true;
    };
    auto running = loadingRun(work, appLocalizations().recovery());
    const std::optional<bool> done = co_await running;
    if (done == true)
        showDone(shared, appLocalizations().recovery(), appLocalizations().recoverySuccess());
}

QCoro::Task<> BackupModel::handleBackupOnLocal()
{
    GlobalState& shared = global(); // outlives the page
    PagePorts* const pagePorts = ports();
    if (!pagePorts)
        co_return;
    const std::function<QCoro::Task<bool>()> work = [pagePorts]() -> QCoro::Task<bool> {
        auto building = pagePorts->backupData();
        const QByteArray bytes = co_await building;
        auto saving = picker().saveFile(Other::getBackupFileName(), bytes);
        const std::optional<QString> path = co_await saving;
        co_return path.has_value();
    };
    auto running = loadingRun(work, appLocalizations().backup());
    const std::optional<bool> done = co_await running;
    if (done == true)
        showDone(shared, appLocalizations().backup(), appLocalizations().backupSuccess());
}

QCoro::Task<> BackupModel::handleRecoveryOnLocal(RecoveryOption option)
{
    GlobalState& shared = global(); // outlives the page
    PagePorts* const pagePorts = ports();
    if (!pagePorts || !active())
        co_return;
    const QPointer<BackupModel> self(this);
    // The file is picked before the progress bar shows; a refused pick is told like a failed run.
    const std::function<QCoro::Task<std::optional<PickedFile>>()> pick = [] {
        return picker().pickerFile(kMaxArchiveSize);
    };
    auto picking = shared.safeRun(pick, appLocalizations().recovery(), false);
    const std::optional<std::optional<PickedFile>> result = co_await picking;
    if (!result || !*result || (*result)->bytes.isEmpty() || !self || !self->active())
        co_return;
    const QByteArray bytes = (*result)->bytes;
    const std::function<QCoro::Task<bool>()> work = [pagePorts, bytes, option]() -> QCoro::Task<bool> {
        auto applying = pagePorts->recoveryData(bytes, option);
        co_await applying;
        co_return true;
    };
    auto running = self->loadingRun(work, appLocalizations().recovery());
    const std::optional<bool> done = co_await running;
    if (done == true)
        showDone(shared, appLocalizations().recovery(), appLocalizations().recoverySuccess());
}

} // namespace orv
