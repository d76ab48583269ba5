/*
 * Carries out the edits that need more than a plain setState: counters, the delay table,
 * replacement by name, the request, log and traffic lists, and the profile list. An edit takes the
 * current state, changes a copy and hands it to setState, so the held value is not altered behind
 * the container's back. setState then decides whether this counts as a change and, if so, brings
 * the global record up to date. The containers all hang on one StateProviders, which
 * stateProviders() builds over the global state.
 */
#include "app/Providers.h"

#include "model/CommonPrint.h"
#include "model/Other.h"

#include <algorithm>

namespace orv {

int SortNum::add()
{
    // The caller gets the count before the raise: at 4 the state becomes 5 and 4 is returned.
    const int before = state();
    setState(before + 1);
    return before;
}

int CheckIpNum::add()
{
    const int before = state();
    setState(before + 1);
    return before;
}

ViewMode ViewWidth::viewMode() const
{
    // A throwaway AppState carries just this container's width, so the width limits stay in
    // AppState::viewMode and are not repeated here.
    AppState probe;
    probe.viewWidth = state();
    return probe.viewMode();
}

void DelayDataSource::setDelay(const Delay& delay)
{
    const std::optional<int> value = delay.value ? std::optional<int>(int(*delay.value)) : std::nullopt;
    const auto* inner = state().find(delay.url);
    // The lookup yields two layers of optional: whether the name has an entry, and whether that
    // entry holds a number. value_or folds both into one, so an empty result for an unknown
    // address creates no entry.
    const std::optional<int> held = inner ? inner->value(delay.name).value_or(std::nullopt) : std::nullopt;
    if (held == value)
        return; // an absent entry and an absent value count as equal
    DelayMap next = state();
    // The inner map has to exist before the pointer from find is used below. One that exists is
    // left alone, so the delays of its other names survive.
    if (!next.contains(delay.url))
        next.insert(delay.url, {});
    next.find(delay.url)->insert(delay.name, value);
    setState(next);
}

void Providers::setProvider(const std::optional<ExternalProvider>& provider)
{
    if (!provider)
        return;
    const auto& list = state();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The first match is replaced in place and the search ends; a later entry of the same name
        // would stay as it is.
        if (list[i].name == provider->name) {
            QList<ExternalProvider> next = list;
            next[i] = *provider;
            setState(next);
            return;
        }
    }
}

bool LocalIp::setState(const std::optional<QString>& value)
{
    // The base call goes first so that writeBack works on the new value. Its answer is returned
    // untouched, so a repeated value is still reported the way the base sees it.
    const bool told = FieldContainer::setState(value);
    writeBack();
    return told;
}

void Requests::addRequest(const Connection& connection)
{
    // Lists are compared by object, so an entry added in place would not show as a change; adding
    // to a copy gives setState something new to compare.
    auto next = state().copyWith();
    next.add(connection);
    setState(next);
}

void Logs::addLog(const Log& log)
{
    // Lines of the core and of failures may name a subscription address, whose query carries
    // the account's token: the list (and so the logs page and the export) keeps scheme and host.
    Log kept = log;
    // Only the local copy is redacted, before it enters the list; the caller's log is untouched,
    // and one without a payload goes in unchanged.
    if (kept.payload)
        kept.payload = CommonPrint::redact(*kept.payload);
    auto next = state().copyWith();
    next.add(std::move(kept));
    setState(next);
}

void Traffics::addTraffic(const Traffic& traffic)
{
    auto next = state().copyWith();
    next.add(traffic);
    setState(next);
}

void Traffics::clear()
{
    auto next = state().copyWith();
    next.clear();
    setState(next);
}

std::optional<QString> Profiles::getLabel(const std::optional<QString>& label, const QString& id,
                                         const QStringList& replacing) const
{
    // The id stands in for a missing label only for the comparison. If nobody else carries it, the
    // label goes back as it came, which may be nullopt.
    QString candidate = label.value_or(id);
    auto taken = [&](const QString& text) {
        for (const auto& profile : state())
            if (profile.id != id && !replacing.contains(profile.id) && profile.label == text)
                return true;
        return false;
    };
    if (!taken(candidate))
        return label;
    // The first candidate is known to be taken, so a new one is derived before the next test. Each
    // round builds on the last candidate, not on the original label.
    do {
        try {
            candidate = Other::getOverwriteLabel(candidate);
        } catch (const FormatError&) {
            // A counter too large to raise: start a new one after it.
            candidate += QStringLiteral("(1)");
        }
    } while (taken(candidate));
    return candidate;
}

void Profiles::setProfile(const Profile& profile, const QStringList& replacing)
{
    QList<Profile> next = state();
    Profile labelled = profile;
    // The label is settled against the stored list before the change. A known id then keeps its
    // position, and a new one goes to the end.
    labelled.label = getLabel(profile.label, profile.id, replacing);
    const auto it = std::find_if(next.begin(), next.end(), [&](const Profile& p) { return p.id == profile.id; });
    if (it == next.end())
        next.append(labelled);
    else
        *it = labelled;
    setState(next);
}

void Profiles::deleteProfileById(const QString& id)
{
    // Touches the list alone: currentProfileId keeps its value even when it names the removed
    // profile. An unknown id removes nothing.
    QList<Profile> next = state();
    next.removeIf([&](const Profile& p) { return p.id == id; });
    setState(next);
}

// The containers keep a reference to g and read their starting values from it, so g must be filled
// beforehand and outlive this object.
StateProviders::StateProviders(GlobalState& g, QObject* parent)
    : QObject(parent)
    , global(g)
    , init(g, this)
    , currentPageLabel(g, this)
    , appSchemes(g, this)
    , sortNum(g, this)
    , viewWidth(g, this)
    , delayDataSource(g, this)
    , groups(g, this)
    , checkIpNum(g, this)
    , appBrightness(g, this)
    , runTime(g, this)
    , providers(g, this)
    , localIp(g, this)
    , requests(g, this)
    , version(g, this)
    , logs(g, this)
    , traffics(g, this)
    , totalTraffic(g, this)
    , appSetting(g, this)
    , profiles(g, this)
    , hotKeyActions(g, this)
    , currentProfileId(g, this)
    , overrideDns(g, this)
    , appDAVSetting(g, this)
    , networkSetting(g, this)
    , vpnSetting(g, this)
    , themeSetting(g, this)
    , proxiesStyleSetting(g, this)
    , windowSetting(g, this)
    , patchClashConfig(g, this)
{
}

StateProviders& stateProviders()
{
    // A heap object behind a static pointer is not destroyed at exit, so code that runs late can
    // still use the reference.
    static StateProviders* providers = new StateProviders(globalState()); // lives for the process
    return *providers;
}

} // namespace orv
