#include "screens/client/profiles/ProfilesModel.h"

#include "l10n/AppLocalizations.h"
#include "model/CommonPrint.h"
#include "model/DateTimeExtension.h"
#include "model/ProfileExtension.h"
#include "bridge/Picker.h"
#include "screens/client/ClientContext.h"
#include "screens/client/ControllerRuns.h"
#include "screens/client/profiles/ProfileActions.h"
#include "screens/client/profiles/ProfileRules.h"
#include "screens/client/profiles/ProfilesDeps.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"
#include "widgets/Dialogs.h"

#include <QFile>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace orv {

// ---- Rows -----------------------------------------------------------------------------------

int ProfileRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_profiles.size());
}

QVariant ProfileRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_profiles.size())
        return {};
    const Profile& p = m_profiles[index.row()];
    const SubscriptionInfo info = p.subscriptionInfo.value_or(SubscriptionInfo{});
    switch (role) {
    case IdRole: return p.id;
    case TitleRole: return orv::profiles::titleOf(p);
    case IsUrlRole: return !p.url.isEmpty();
    case IsUpdatingRole: return p.isUpdating;
    case SelectedRole: return m_currentId && *m_currentId == p.id;
    case HasInfoRole: return !p.url.isEmpty() && p.subscriptionInfo.has_value();
    case UploadRole: return double(info.upload);
    case DownloadRole: return double(info.download);
    case TotalRole: return double(info.total);
    case ExpireRole: return double(info.expire);
    case AgeRole: return p.lastUpdateDate ? DateTimeExtension::lastUpdateTimeDesc(*p.lastUpdateDate, m_now) : QString();
    default: return {};
    }
}

QHash<int, QByteArray> ProfileRows::roleNames() const
{
    return {{IdRole, "profileId"}, {TitleRole, "title"}, {IsUrlRole, "isUrl"}, {IsUpdatingRole, "isUpdating"},
            {SelectedRole, "isCurrent"}, {HasInfoRole, "hasInfo"}, {UploadRole, "upload"},
            {DownloadRole, "download"}, {TotalRole, "total"}, {ExpireRole, "expire"}, {AgeRole, "age"}};
}

void ProfileRows::follow(const QList<Profile>& target, const std::optional<QString>& currentId, const QDateTime& now)
{
    m_now = now;
    const std::optional<QString> oldCurrent = std::exchange(m_currentId, currentId);
    QStringList wanted;
    for (const Profile& p : target)
        wanted.append(p.id);
    // Rows whose profile is gone, last first.
    for (int i = int(m_profiles.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(m_profiles[i].id)) {
            beginRemoveRows({}, i, i);
            m_profiles.removeAt(i);
            endRemoveRows();
        }
    }
    for (int i = 0; i < target.size(); ++i) {
        int at = -1;
        for (int j = i; j < m_profiles.size(); ++j)
            if (m_profiles[j].id == target[i].id)
                at = j;
        if (at < 0) {
            beginInsertRows({}, i, i);
            m_profiles.insert(i, target[i]);
            endInsertRows();
            continue;
        }
        if (at != i) {
            beginMoveRows({}, at, at, {}, i);
            m_profiles.move(at, i);
            endMoveRows();
        }
        const bool selectionMoved = (oldCurrent == target[i].id) != (currentId == target[i].id);
        if (!(m_profiles[i] == target[i]) || selectionMoved) {
            m_profiles[i] = target[i];
            emit dataChanged(index(i), index(i));
        }
    }
}

// ---- Page -----------------------------------------------------------------------------------

void storeIfPresent(ProfileActions& actions, const Profile& profile)
{
    for (const Profile& p : actions.profiles())
        if (p.id == profile.id) {
            actions.setProfile(profile);
            return;
        }
}

namespace {

Profile withUpdating(Profile profile, bool updating)
{
    profile.isUpdating = updating;
    return profile;
}

void logFailure(const QString& prefix, const std::exception_ptr& failure)
{
    commonPrint().log(prefix + panel::failureText(failure));
}

} // namespace

ProfilesModel::ProfilesModel(QObject* parent) : QObject(parent)
{
    auto& selector = ClientContext::instance()->selectors().profilesSelectorState;
    connect(&selector, &Observable::changed, this, &ProfilesModel::refresh);
    connect(ClientContext::instance(), &ClientContext::attached, this, [this] {
        connect(&ClientContext::instance()->selectors().profilesSelectorState, &Observable::changed, this,
                &ProfilesModel::refresh, Qt::UniqueConnection);
        refresh();
    });
    refresh();
}

ProfilesModel::~ProfilesModel()
{
    dispose();
}

void ProfilesModel::refresh()
{
    const ProfilesSelectorState& state = ClientContext::instance()->selectors().profilesSelectorState.value();
    const bool wasEmpty = empty();
    m_rows.follow(state.profiles, state.currentProfileId, profilesDeps().nowOrDefault());
    if (wasEmpty != empty())
        emit emptyChanged();
    if (m_columns != state.columns) {
        m_columns = state.columns;
        emit columnsChanged();
    }
}

void ProfilesModel::setImporting(bool value)
{
    if (m_importing == value)
        return;
    m_importing = value;
    emit importingChanged();
}

void ProfilesModel::start()
{
    if (m_started || !m_active)
        return;
    m_started = true;
    (void)panel::detach(importConfig(), u"导入订阅配置失败: "_s);
    armTimer();
}

void ProfilesModel::armTimer()
{
    QPointer<ProfilesModel> self(this);
    m_timer = profilesDeps().timersOrDefault().start(kImportInterval, [self] {
        if (!self || !self->m_active)
            return;
        self->armTimer();
        (void)panel::detach(self->checkSubscription(), u"检查订阅配置更新失败: "_s);
    });
}

void ProfilesModel::dispose()
{
    m_active = false;
    if (m_timer) {
        profilesDeps().timersOrDefault().cancel(*m_timer);
        m_timer.reset();
    }
}

std::optional<Profile> ProfilesModel::stored(const QString& id) const
{
    for (const Profile& p : m_rows.profiles())
        if (p.id == id)
            return p;
    return std::nullopt;
}

void ProfilesModel::select(const QString& id)
{
    if (ProfileActions* actions = profilesDeps().actionsOrDefault())
        actions->setCurrentProfile(id);
}

QVariantList ProfilesModel::sortItems() const
{
    QVariantList out;
    ProfileActions* actions = profilesDeps().actionsOrDefault();
    const QList<Profile> list = actions ? actions->profiles() : m_rows.profiles();
    for (const Profile& p : list)
        out.append(QVariantMap{{u"id"_s, p.id}, {u"title"_s, profiles::titleOf(p)}});
    return out;
}

void ProfilesModel::applyOrder(const QStringList& ids)
{
    ProfileActions* actions = profilesDeps().actionsOrDefault();
    if (!actions)
        return;
    const QList<Profile> current = actions->profiles();
    QList<Profile> ordered;
    for (const QString& id : ids)
        for (const Profile& p : current)
            if (p.id == id && !ordered.contains(p))
                ordered.append(p);
    // Anything added while the sheet was open keeps its place at the end.
    for (const Profile& p : current)
        if (!ids.contains(p.id))
            ordered.append(p);
    actions->setProfiles(ordered);
}

// The subscription import: the new profile is added and takes over before the old subscription
// profiles go, so the proxy never runs without a profile and a failed download keeps them.
QCoro::Task<> ProfilesModel::importConfig()
{
    if (m_importing)
        co_return;
    setImporting(true);
    QPointer<ProfilesModel> self(this);
    const ProfilesDeps deps = profilesDeps();
    ProfileActions* actions = deps.actionsOrDefault();
    std::exception_ptr failure;
    try {
        if (!actions)
            throw std::runtime_error("no profile operations");
        auto fetching = deps.apiOrDefault().fetchSubscribeInfo();
        const SubscribeResponse response = co_await fetching;
        const QString url = response.data.subscribe_url.value_or(QString());
        if (!url.isEmpty()) {
            const QList<Profile> before = actions->profiles();
            const std::optional<QString> currentId = actions->currentProfileId();
            QStringList allIds, urlIds;
            for (const Profile& p : before) {
                allIds.append(p.id);
                if (!p.url.isEmpty())
                    urlIds.append(p.id);
            }
            const QString label = appLocalizations().nodeSubscription()
                + QString::number(deps.nowOrDefault().toMSecsSinceEpoch());
            auto download = ProfileExtension::update(Profile::normal(label, url, allIds), deps.servicesOrDefault());
            const Profile downloaded = co_await download;
            auto adding = actions->addProfile(downloaded);
            co_await adding;
            if (currentId && urlIds.contains(*currentId))
                actions->setCurrentProfile(downloaded.id);
            try {
                for (const QString& id : urlIds) {
                    auto deleting = actions->deleteProfile(id);
                    co_await deleting;
                }
            } catch (...) {
                logFailure(u"清理旧订阅配置失败: "_s, std::current_exception());
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logFailure(u"导入订阅配置失败: "_s, failure);
    if (self)
        setImporting(false);
}

QCoro::Task<> ProfilesModel::checkSubscription()
{
    QPointer<ProfilesModel> self(this);
    std::exception_ptr failure;
    bool due = false;
    try {
        auto fetching = profilesDeps().apiOrDefault().fetchSubscribeInfo();
        const SubscribeResponse response = co_await fetching;
        due = !response.data.subscribe_url.value_or(QString()).isEmpty();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logFailure(u"检查订阅配置更新失败: "_s, failure);
    if (due && self) {
        auto importing = importConfig();
        co_await importing;
    }
}

void ProfilesModel::updateAll()
{
    (void)panel::detach(runUpdateAll());
}

namespace {

QCoro::Task<> updateOne(ProfileActions* actions, Profile profile, std::shared_ptr<QStringList> lines)
{
    actions->setProfile(withUpdating(profile, true));
    std::exception_ptr failure;
    try {
        auto updating = actions->updateProfile(profile);
        co_await updating;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        lines->append(profiles::titleOf(profile) + u": "_s + errorText(failure) + u" \n"_s);
        storeIfPresent(*actions, withUpdating(profile, false));
    }
}

} // namespace

QCoro::Task<> ProfilesModel::runUpdateAll()
{
    const ProfilesDeps deps = profilesDeps();
    ProfileActions* actions = deps.actionsOrDefault();
    if (!actions)
        co_return;
    auto lines = std::make_shared<QStringList>();
    std::vector<QCoro::Task<>> tasks;
    for (const Profile& p : actions->profiles())
        if (!p.url.isEmpty())
            tasks.push_back(updateOne(actions, p, lines));
    for (auto& task : tasks)
        co_await task;
    if (!lines->isEmpty())
        deps.dialogsOrDefault().showMessage(appLocalizations().tip(), lines->join(QString()), QString());
}

void ProfilesModel::sync(const QString& id)
{
    (void)panel::detach(runSync(id));
}

QCoro::Task<> ProfilesModel::runSync(QString id)
{
    const ProfilesDeps deps = profilesDeps();
    ProfileActions* actions = deps.actionsOrDefault();
    const std::optional<Profile> profile = stored(id);
    if (!actions || !profile || profile->url.isEmpty())
        co_return;
    const Profile target = withUpdating(*profile, false);
    actions->setProfile(withUpdating(target, true));
    std::exception_ptr failure;
    try {
        auto updating = actions->updateProfile(target);
        co_await updating;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        storeIfPresent(*actions, target);
        deps.dialogsOrDefault().showMessage(appLocalizations().tip(), errorText(failure), QString());
    }
}

void ProfilesModel::exportFile(const QString& id)
{
    (void)panel::detach(runExport(id));
}

QCoro::Task<> ProfilesModel::runExport(QString id)
{
    const ProfilesDeps deps = profilesDeps();
    const std::optional<Profile> profile = stored(id);
    if (!profile)
        co_return;
    QPointer<ProfilesModel> self(this);
    std::exception_ptr failure;
    bool saved = false;
    {
        const ControllerRuns::Scope counted;
        try {
            auto locating = ProfileExtension::getFile(*profile, deps.servicesOrDefault());
            const QString path = co_await locating;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            const QByteArray bytes = file.readAll();
            auto saving = picker().saveFile(profiles::titleOf(*profile), bytes);
            saved = (co_await saving).has_value();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        deps.dialogsOrDefault().showMessage(appLocalizations().tip(), errorText(failure), QString());
    else if (saved && self && m_active)
        deps.dialogsOrDefault().showNotifier(appLocalizations().exportSuccess());
}

void ProfilesModel::remove(const QString& id)
{
    (void)panel::detach(runRemove(id));
}

QCoro::Task<> ProfilesModel::runRemove(QString id)
{
    const ProfilesDeps deps = profilesDeps();
    const AppLocalizations& l = appLocalizations();
    auto asking = confirmMessage(deps.dialogsOrDefault(), l.tip(), l.deleteProfileTip());
    if (!co_await asking)
        co_return;
    if (ProfileActions* actions = deps.actionsOrDefault()) {
        auto deleting = actions->deleteProfile(id);
        co_await deleting;
    }
}

} // namespace orv
