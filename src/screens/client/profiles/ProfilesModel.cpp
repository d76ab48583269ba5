/*
 * Connects the profiles page to the stored profiles: selector changes flow through refresh() into
 * the card rows, the column count and their signals. Card actions look the profile up by id and
 * run as detached coroutines, so the calls from QML return without waiting for them. attach() must
 * have run before anything else uses the context, either from the constructor that takes one or
 * from classBegin(). Ordering and selection go straight to the profile actions, and the rows catch
 * up when the selector reports a change.
 */
#include "screens/client/profiles/ProfilesModel.h"

#include "screens/client/profiles/ProfileActions.h"
#include "screens/client/profiles/ProfileFlows.h"
#include "screens/client/profiles/ProfileRules.h"
#include "screens/client/profiles/ProfilesContext.h"
#include "services/ScreenSupport.h"

#include "app/Selectors.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace orv {

ProfilesModel::ProfilesModel(QObject* parent) : QObject(parent) {}

ProfilesModel::ProfilesModel(const ProfilesContext& context, QObject* parent) : QObject(parent)
{
    attach(context);
}

void ProfilesModel::classBegin()
{
    attach(profilesContextOf(*this));
}

void ProfilesModel::attach(const ProfilesContext& context)
{
    // Copied first, because the import, the connection and refresh() below all read the member.
    m_context = checkedProfilesContext(context, *this);
    m_import.setContext(m_context);
    connect(&m_context.selectors->profilesSelectorState, &Observable::changed, this, &ProfilesModel::refresh);
    connect(&m_import, &PanelProfileImport::importingChanged, this, &ProfilesModel::importingChanged);
    // The signal tells only of later changes, so the state that already exists is loaded here.
    refresh();
}

ProfilesModel::~ProfilesModel()
{
    dispose();
}

void ProfilesModel::refresh()
{
    const ProfilesSelectorState& state = context().selectors->profilesSelectorState.value();
    // Read before follow() changes the rows, as empty() is computed from them.
    const bool wasEmpty = empty();
    m_rows.follow(state.profiles, state.currentProfileId, context().now());
    if (wasEmpty != empty())
        emit emptyChanged();
    if (m_columns != state.columns) {
        m_columns = state.columns;
        emit columnsChanged();
    }
}

void ProfilesModel::start()
{
    if (m_active)
        m_import.start();
}

// Leaves m_active false for good, so a later start() does nothing and a pending export sees the
// page as gone. The destructor calls this again after an explicit call.
void ProfilesModel::dispose()
{
    m_active = false;
    m_import.dispose();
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
    if (ProfileActions* actions = context().actions)
        actions->setCurrentProfile(id);
}

QVariantList ProfilesModel::sortItems() const
{
    QVariantList out;
    ProfileActions* actions = context().actions;
    // Falls back to the displayed rows when there are no actions to ask.
    const QList<Profile> list = actions ? actions->profiles() : m_rows.profiles();
    for (const Profile& p : list)
        out.append(QVariantMap{{u"id"_s, p.id}, {u"title"_s, profiles::titleOf(p)}});
    return out;
}

// Rebuilds the list from the profiles stored now, not from those the sheet was opened with. With
// A, B, C stored and ids C, A the result is C, A, B; an id no longer stored is skipped, and a
// repeated id adds its profile once.
void ProfilesModel::applyOrder(const QStringList& ids)
{
    ProfileActions* actions = context().actions;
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

void ProfilesModel::updateAll()
{
    detach(runUpdateAll());
}

QCoro::Task<> ProfilesModel::runUpdateAll()
{
    // Not a coroutine itself: it returns the flow's task, and the flow copies its arguments before
    // it first waits.
    return profileFlows::updateAll(context());
}

void ProfilesModel::sync(const QString& id)
{
    detach(runSync(id));
}

QCoro::Task<> ProfilesModel::runSync(const QString& id)
{
    // Context and profile are copied into this coroutine's frame, so what is handed to the flow
    // does not depend on the model or its rows staying alive. An id without a row ends the task
    // quietly.
    const ProfilesContext deps = context();
    const std::optional<Profile> profile = stored(id);
    if (!profile)
        co_return;
    auto syncing = profileFlows::sync(deps, *profile);
    co_await syncing;
}

void ProfilesModel::exportFile(const QString& id)
{
    detach(runExport(id));
}

QCoro::Task<> ProfilesModel::runExport(const QString& id)
{
    const ProfilesContext deps = context();
    const std::optional<Profile> profile = stored(id);
    if (!profile)
        co_return;
    const QPointer<ProfilesModel> self(this);
    // The export can outlast the page, so the guarded pointer is tested before m_active is read;
    // the result is false once the model is disposed or destroyed.
    const std::function<bool()> stillShown = [self] { return self && self->m_active; };
    auto exporting = profileFlows::exportFile(deps, *profile, stillShown);
    co_await exporting;
}

void ProfilesModel::remove(const QString& id)
{
    detach(runRemove(id));
}

QCoro::Task<> ProfilesModel::runRemove(const QString& id)
{
    return profileFlows::remove(context(), id);
}

} // namespace orv
