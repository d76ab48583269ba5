/*
 * Replaces the stored subscription profiles with one freshly downloaded from the address the panel
 * reports. start() runs a first import and arms a timer whose callback arms the next one and
 * starts a check; a check that finds an address runs the whole import again. m_importing keeps two
 * imports from overlapping, and m_active, once cleared by dispose(), ends the timer chain. The
 * context is held by pointer, so it must be set before start() and outlive the timer.
 */
#include "screens/client/profiles/PanelProfileImport.h"

#include "l10n/AppLocalizations.h"
#include "model/CommonPrint.h"
#include "model/ProfileExtension.h"
#include "screens/client/profiles/ProfileActions.h"
#include "screens/client/profiles/ProfilesContext.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"

#include <QPointer>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

void logFailure(const QString& prefix, const std::exception_ptr& failure)
{
    commonPrint().log(lcProfiles(), prefix + panel::failureText(failure));
}

} // namespace

PanelProfileImport::~PanelProfileImport()
{
    dispose();
}

void PanelProfileImport::setImporting(bool value)
{
    if (m_importing == value)
        return;
    m_importing = value;
    emit importingChanged();
}

void PanelProfileImport::start()
{
    // After dispose() m_active stays false, so a stopped object cannot be started again.
    if (m_started || !m_active)
        return;
    m_started = true;
    detach(importConfig(), u"导入订阅配置失败: "_s);
    armTimer();
}

void PanelProfileImport::armTimer()
{
    QPointer<PanelProfileImport> self(this);
    m_timer = context().timers->start(kInterval, [self] {
        if (!self || !self->m_active)
            return;
        // Armed before the check, so a slow or failing check does not delay or end the series.
        self->armTimer();
        detach(self->checkSubscription(), u"检查订阅配置更新失败: "_s);
    });
}

void PanelProfileImport::dispose()
{
    m_active = false;
    if (m_timer) {
        context().timers->cancel(*m_timer);
        m_timer.reset();
    }
}

QCoro::Task<> PanelProfileImport::importConfig()
{
    // No wait lies between this test and setting the flag, so two calls cannot both pass.
    if (m_importing)
        co_return;
    setImporting(true);
    QPointer<PanelProfileImport> self(this);
    const ProfilesContext deps = context();
    ProfileActions* actions = deps.actions;
    std::exception_ptr failure;
    try {
        if (!actions)
            throw std::runtime_error("no profile operations");
        auto fetching = deps.api->fetchSubscribeInfo();
        const SubscribeResponse response = co_await fetching;
        const QString url = response.data.subscribe_url.value_or(QString());
        if (!url.isEmpty()) {
            // The old ids are noted before the new profile is added; the deleting loop below would
            // otherwise take the new one as well.
            const QList<Profile> before = actions->profiles();
            const std::optional<QString> currentId = actions->currentProfileId();
            QStringList allIds, urlIds;
            for (const Profile& p : before) {
                allIds.append(p.id);
                if (!p.url.isEmpty())
                    urlIds.append(p.id);
            }
            const QString label = appLocalizations().nodeSubscription()
                + QString::number(deps.now().toMSecsSinceEpoch());
            const Profile fresh = ProfilesExt::keepChoices(Profile::normal(label, url, allIds), before, currentId);
            auto download = ProfileExtension::update(fresh, *deps.profileServices);
            const Profile downloaded = co_await download;
            auto adding = actions->addProfile(downloaded);
            co_await adding;
            // A user on a profile without an address keeps it. The switch comes before the
            // deletions, because deleting the current profile hands over to the first remaining
            // one.
            if (currentId && urlIds.contains(*currentId))
                actions->setCurrentProfile(downloaded.id);
            // A failed deletion ends the loop but not the import: the new profile stays, and
            // leftovers are picked up by the next import.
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

// Asks just whether an address exists, without comparing it to a stored one; importConfig() then
// fetches it again itself.
QCoro::Task<> PanelProfileImport::checkSubscription()
{
    QPointer<PanelProfileImport> self(this);
    std::exception_ptr failure;
    bool due = false;
    try {
        auto fetching = context().api->fetchSubscribeInfo();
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

} // namespace orv
