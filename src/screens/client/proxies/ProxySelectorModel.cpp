/*
 * Keeps the dashboard tile in step with the app state and runs the node sheet's two actions.
 * Changes of groups, selection, delays, subscription or language lead to rebuild, which works out
 * the shown fields anew and then publishes them. Where the main group is a GLOBAL one, some
 * rebuilds also schedule a move off DIRECT or REJECT. The latency test and the renewal run as
 * detached coroutines that report through setStatus, and a sheet counter keeps a late result off a
 * newer sheet. The context must be taken before anything reads the selectors.
 */
#include "screens/client/proxies/ProxySelectorModel.h"

#include "screens/client/proxies/DelayTest.h"
#include "screens/client/proxies/ProxyActions.h"
#include "screens/client/proxies/ProxyRules.h"
#include "screens/client/proxies/ProxyScreen.h"

#include "screens/client/import/SubscriptionStatus.h"

#include "app/Selectors.h"
#include "l10n/AppLocalizations.h"
#include "l10n/CatalogNotifier.h"
#include "model/Detach.h"

#include <QPointer>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace orv {

namespace {

// The status line while the sheet's subscription update runs.
const QString kRenewingKey = u"updateNodeSubscription"_s;

// Gives a copy of the first group with that name, so the result does not depend on the list
// staying as it is.
std::optional<Group> groupNamed(const QList<Group>& groups, const QString& name)
{
    for (const Group& group : groups)
        if (group.name == name)
            return group;
    return std::nullopt;
}

} // namespace

// There is no context yet, so nothing is read or followed here; classBegin does that once the
// object belongs to an engine.
ProxySelectorModel::ProxySelectorModel(QObject* parent) : QObject(parent)
{
    m_notifier.watch(this);
}

ProxySelectorModel::ProxySelectorModel(const ProxyContext& context, QObject* parent)
    : QObject(parent)
    , ProxyContextUser(context)
{
    m_notifier.watch(this);
    follow();
}

// QML calls this before it sets any property, so the setters, which rebuild from the selectors,
// already find a context.
void ProxySelectorModel::classBegin()
{
    takeContext(*this);
    follow();
}

void ProxySelectorModel::follow()
{
    // The subscription's state follows the last import until someone sets it.
    auto followStatus = [this] {
        // Both fields are written directly and not through the setters, so one rebuild covers the
        // pair. This also replaces whatever the setters had put there.
        const SubscriptionStatus& status = subscriptionStatusProvider().state();
        m_subscriptionValid = status.isValid;
        m_subscriptionMessage = status.message.value_or(QString());
        rebuild(true);
    };
    const SubscriptionStatus& status = subscriptionStatusProvider().state();
    m_subscriptionValid = status.isValid;
    m_subscriptionMessage = status.message.value_or(QString());
    connect(&subscriptionStatusProvider(), &Observable::changed, this, followStatus);
    Selectors& selectors = this->selectors();
    // New group names may bring a new main group, so this rebuild also checks for the switch.
    connect(&selectors.groupNamesState, &Observable::changed, this, [this] { rebuild(true); });
    // What the node line and the badge show; queued so the selectors read below have recomputed.
    const auto queued = Qt::QueuedConnection;
    // These rebuilds do not check for the switch: a selection change alone does not move the
    // group, so a user who picks DIRECT is not moved off it at once.
    for (Observable* input : std::initializer_list<Observable*>{
             &selectors.selectedMap, &selectors.providers.groups, &selectors.providers.delayDataSource})
        connect(input, &Observable::changed, this, [this] { rebuild(false); }, queued);
    // The node line and the status are catalog texts: a new language shows them anew.
    connect(static_cast<CatalogNotifier*>(AppLocalizations::notifier()), &CatalogNotifier::localeChanged, this, [this] {
        rebuild(false);
    });
    rebuild(true);
}

QString ProxySelectorModel::text(const QString& key)
{
    return AppLocalizations::messageByKey(key);
}

void ProxySelectorModel::setSubscriptionValid(bool valid)
{
    // An unchanged value stops here, so setting it again neither rebuilds nor schedules a switch.
    if (valid == m_subscriptionValid)
        return;
    m_subscriptionValid = valid;
    rebuild(true);
}

void ProxySelectorModel::setSubscriptionMessage(const QString& message)
{
    if (message == m_subscriptionMessage)
        return;
    m_subscriptionMessage = message;
    rebuild(true);
}

void ProxySelectorModel::rebuild(bool checkSwitch)
{
    Selectors& selectors = this->selectors();
    m_groupNames = selectors.groupNamesState.value().groupNames;
    m_mainGroup = ProxyRules::mainGroup(m_groupNames);
    // Cleared first, so the paths below that find no node leave no delay from an earlier one.
    m_delay.reset();
    // The order matters: valid() is also false without groups, so their absence has to be told
    // first. Past both tests the list is not empty, and mainGroup then has a value to dereference.
    if (!hasGroups()) {
        m_nodeLine = m_subscriptionMessage.isEmpty() ? text(u"noNodesAvailable"_s) : m_subscriptionMessage;
    } else if (!valid()) {
        m_nodeLine = text(u"invalidSubscription"_s);
    } else {
        const std::optional<QString> node = selectors.getSelectedProxyName(*m_mainGroup).value();
        m_nodeLine = node ? *node : u"无"_s;
        if (node) {
            // The delay is looked up by node and test address together, so the group's own address
            // is needed; without one, none is passed on.
            const std::optional<Group> group = groupNamed(selectors.providers.groups.state(), *m_mainGroup);
            const std::optional<QString> testUrl = group ? group->testUrl : std::nullopt;
            m_delay = selectors.getDelay(*node, testUrl).value();
        }
    }
    // Published only now, when the fields agree with each other.
    m_notifier.publish();
    // A main group that is merely the first name in the list is never moved. The zero timer lets
    // the current round of signals finish first, and it does not fire if the model is destroyed
    // before then.
    if (checkSwitch && m_mainGroup && ProxyRules::isGlobalName(*m_mainGroup))
        QTimer::singleShot(0, this, &ProxySelectorModel::autoSwitch);
}

// Reads everything afresh, since groups and selection may have changed between scheduling and this
// call. The selection change it causes leads to a rebuild without the check, so the move does not
// set itself off again.
void ProxySelectorModel::autoSwitch()
{
    ProxyActions* actions = this->actions();
    if (!actions || !m_mainGroup)
        return;
    const QString groupName = *m_mainGroup;
    const std::optional<QString> current = actions->getSelectedProxyName(groupName);
    const std::optional<Group> group = groupNamed(selectors().providers.groups.state(), groupName);
    const std::optional<QString> target = ProxyRules::autoSwitchTarget(current, group);
    if (!target)
        return;
    actions->updateCurrentSelectedMap(groupName, *target);
    detach(actions->changeProxy(groupName, *target));
}

QVariant ProxySelectorModel::delay() const
{
    return delayToVariant(m_delay);
}

QColor ProxySelectorModel::delayColor() const
{
    // With no delay, or one of 0 or less, this is grey.
    return QColor::fromRgba(ProxyRules::tileDelayColor(m_delay));
}

QColor ProxySelectorModel::statusColor() const
{
    // Without a status the type is 0, which gives the blue of plain information; hasStatus tells
    // whether there is one to show.
    return QColor::fromRgba(ProxyRules::statusColor(statusType()));
}

int ProxySelectorModel::statusGlyph() const
{
    return ProxyRules::statusGlyph(statusType());
}

void ProxySelectorModel::tap()
{
    if (active()) {
        emit openSheetRequested();
        return;
    }
    const QString message = m_subscriptionMessage.isEmpty() ? text(u"planError"_s) : m_subscriptionMessage;
    // Stays -1 when the navigation has no plans entry, and the alert is raised all the same.
    int plansIndex = -1;
    const QList<NavigationItem> items = selectors().homeState.value().navigationItems;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).label == PageLabel::plans) {
            plansIndex = int(i);
            break;
        }
    }
    emit alertRequested(message, plansIndex);
}

void ProxySelectorModel::sheetOpened()
{
    // A new number makes runs from earlier sheets stale. If a test starts in sheet 1, closing
    // makes the counter 2 and reopening makes it 3, so the test's result, still marked 1, is
    // dropped.
    ++m_sheet;
    m_status.reset();
    m_notifier.publish();
}

void ProxySelectorModel::sheetClosed()
{
    ++m_sheet; // runs still going write to a status nobody shows
    m_status.reset();
    m_notifier.publish();
}

void ProxySelectorModel::setStatus(int sheet, const QString& key, int type, const QString& detail)
{
    // The one gate for late results: callers pass the number they noted at the start, and a
    // mismatch leaves the present status alone.
    if (sheet != m_sheet)
        return;
    m_status = Status{key, detail, type};
    m_notifier.publish();
}

bool ProxySelectorModel::renewing() const
{
    // Read from the status key, with no flag of its own, so it ends as soon as another status
    // takes the line.
    return m_status && m_status->key == kRenewingKey;
}

QString ProxySelectorModel::statusMessage() const
{
    if (!m_status)
        return {};
    const QString message = text(m_status->key);
    // Tests for null and not for empty: an empty detail that is not null still adds the ": ".
    return m_status->detail.isNull() ? message : message + u": "_s + m_status->detail;
}

// The sheet's actions run on by themselves; arguments are copied before the first suspension and
// the model may be gone when they end.
QCoro::Task<> ProxySelectorModel::runLatencyTest(ProxySelectorModel* model, ProxyActions& actions, const Group& group,
                                                 int sheet)
{
    // Becomes null when the model is destroyed, so it is tested after the wait. The actions are
    // held by reference only and must outlive the run.
    const QPointer<ProxySelectorModel> self(model);
    const QList<Proxy> members = group.all.toList();
    const std::optional<QString> testUrl = group.testUrl;
    QCoro::Task<> test = delayTest(actions, members, testUrl);
    co_await test;
    if (self)
        self->setStatus(sheet, u"nodeTestCompleted"_s, 1);
}

QCoro::Task<> ProxySelectorModel::runRenewal(ProxySelectorModel* model, ProxyActions& actions, const Profile& profile,
                                             int sheet)
{
    const QPointer<ProxySelectorModel> self(model);
    // A copy before the first wait: the caller's profile may be gone when the update resumes.
    const Profile target = profile;
    QString failure;
    // Kept apart from the text, because an exception with an empty message is still a failure.
    bool failed = false;
    try {
        QCoro::Task<> update = actions.updateProfile(target);
        co_await update;
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromStdString(e.what());
    }
    // Both outcomes are reported after the try block, and only if the model still exists;
    // setStatus then checks the sheet number.
    if (self && failed)
        self->setStatus(sheet, u"updateNodeSubscriptionError"_s, 2, failure.isNull() ? u""_s : failure);
    else if (self)
        self->setStatus(sheet, u"updateNodeSubscriptionSuccess"_s, 1);
}

void ProxySelectorModel::latencyTest()
{
    ProxyActions* actions = this->actions();
    if (!actions)
        return;
    const QList<Group> groups = actions->getCurrentGroups();
    if (groups.isEmpty())
        return;
    const std::optional<QString> currentName = actions->getCurrentGroupName();
    // Starts from the first group, so there is one to test even when no current name is given or
    // the name is not in the list.
    Group group = groups.first();
    if (currentName)
        group = groupNamed(groups, *currentName).value_or(group);
    const int sheet = m_sheet;
    // Set before the run starts: a QCoro task begins executing when it is called, and one that
    // finished at once would have its result overwritten by this line.
    setStatus(sheet, u"testingNodeLatency"_s, 3);
    detach(runLatencyTest(this, *actions, group, sheet));
}

void ProxySelectorModel::renewSubscription()
{
    ProxyActions* actions = this->actions();
    if (!actions)
        return;
    const int sheet = m_sheet;
    const StateProviders& providers = selectors().providers;
    const std::optional<QString> id = providers.currentProfileId.state();
    if (!id) {
        setStatus(sheet, u"noFoundSubscription"_s, 2);
        return;
    }
    // Copied out of the list, and if an id occurs twice the last match wins.
    std::optional<Profile> profile;
    for (const Profile& p : providers.profiles.state())
        if (p.id == *id)
            profile = p;
    // A profile without an address has nowhere to update from, so it is refused like a missing
    // one.
    if (!profile || profile->url.isEmpty()) {
        setStatus(sheet, u"disableNodeSubscriptionUpdate"_s, 2);
        return;
    }
    // Told only once the renewal really starts, so a press that cannot renew does not flash it.
    setStatus(sheet, kRenewingKey, 3);
    detach(runRenewal(this, *actions, *profile, sheet));
}

} // namespace orv
