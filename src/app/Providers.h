#pragma once

// The state containers over the live state (AppState) and the settings record (Config). Each
// mirrors one field of the global state's record: it starts from that field and, on every change
// that notifies, first replaces the global record by a copy holding the new value. The change
// rule is StateContainer's: scalars and texts by value, everything else by object.

#include "app/GlobalState.h"
#include "app/StateContainer.h"

#include "model/AppState.h"
#include "model/Config.h"
#include "model/CoreMessages.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace orv {

namespace detail {
template <class Rec> Rec& ownedRecord(GlobalState& state)
{
    if constexpr (std::is_same_v<Rec, AppState>)
        return state.appState;
    else
        return state.config;
}
} // namespace detail

template <class Rec, class T, T Rec::*Member> class FieldContainer : public StateContainer<T> {
public:
    FieldContainer(GlobalState& global, QString name, QObject* parent = nullptr)
        : StateContainer<T>(
            std::move(name), [&global] { return detail::ownedRecord<Rec>(global).*Member; },
            [&global](const T& value) {
                Rec next = detail::ownedRecord<Rec>(global);
                next.*Member = value;
                detail::ownedRecord<Rec>(global) = std::move(next);
            },
            parent)
    {
    }
};

// Containers over AppState.

class Init : public FieldContainer<AppState, bool, &AppState::isInit> {
public:
    explicit Init(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("initProvider"), p)
    {
    }
};

class CurrentPageLabel : public FieldContainer<AppState, PageLabel, &AppState::pageLabel> {
public:
    explicit CurrentPageLabel(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("currentPageLabelProvider"), p)
    {
    }
};

class AppSchemes : public FieldContainer<AppState, ColorSchemes, &AppState::colorSchemes> {
public:
    explicit AppSchemes(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("appSchemesProvider"), p)
    {
    }
};

class SortNum : public FieldContainer<AppState, int, &AppState::sortNum> {
public:
    explicit SortNum(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("sortNumProvider"), p)
    {
    }
    // Raises the counter; gives the value before.
    int add();
};

class ViewWidth : public FieldContainer<AppState, double, &AppState::viewWidth> {
public:
    explicit ViewWidth(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("viewWidthProvider"), p)
    {
    }
    ViewMode viewMode() const;
    bool isMobileView() const { return viewMode() == ViewMode::mobile; }
};

class DelayDataSource : public FieldContainer<AppState, DelayMap, &AppState::delayMap> {
public:
    explicit DelayDataSource(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("delayDataSourceProvider"), p)
    {
    }
    // Stores one result; the value already held changes nothing.
    void setDelay(const Delay& delay);
};

class Groups : public FieldContainer<AppState, QList<Group>, &AppState::groups> {
public:
    explicit Groups(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("groupsProvider"), p)
    {
    }
};

class CheckIpNum : public FieldContainer<AppState, int, &AppState::checkIpNum> {
public:
    explicit CheckIpNum(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("checkIpNumProvider"), p)
    {
    }
    int add();
};

class AppBrightness : public FieldContainer<AppState, std::optional<Brightness>, &AppState::brightness> {
public:
    explicit AppBrightness(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("appBrightnessProvider"), p)
    {
    }
};

class RunTime : public FieldContainer<AppState, std::optional<qint64>, &AppState::runTime> {
public:
    explicit RunTime(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("runTimeProvider"), p)
    {
    }
    // The proxy counts as started exactly while a run time is present.
    bool isStart() const { return state().has_value(); }
};

class Providers : public FieldContainer<AppState, QList<ExternalProvider>, &AppState::providers> {
public:
    explicit Providers(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("providersProvider"), p)
    {
    }
    // Replaces the provider of the same name; an unknown name is not added.
    void setProvider(const std::optional<ExternalProvider>& provider);
};

class LocalIp : public FieldContainer<AppState, std::optional<QString>, &AppState::localIp> {
public:
    explicit LocalIp(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("localIpProvider"), p)
    {
    }
    // Also writes the value back when it did not change.
    bool setState(const std::optional<QString>& value);
};

class Requests : public FieldContainer<AppState, FixedList<Connection>, &AppState::requests> {
public:
    explicit Requests(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("requestsProvider"), p)
    {
    }
    void addRequest(const Connection& connection);
};

class Version : public FieldContainer<AppState, int, &AppState::version> {
public:
    explicit Version(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("versionProvider"), p)
    {
    }
};

class Logs : public FieldContainer<AppState, FixedList<Log>, &AppState::logs> {
public:
    explicit Logs(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("logsProvider"), p)
    {
    }
    void addLog(const Log& log);
};

class Traffics : public FieldContainer<AppState, FixedList<Traffic>, &AppState::traffics> {
public:
    explicit Traffics(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("trafficsProvider"), p)
    {
    }
    void addTraffic(const Traffic& traffic);
    void clear();
};

class TotalTraffic : public FieldContainer<AppState, Traffic, &AppState::totalTraffic> {
public:
    explicit TotalTraffic(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("totalTrafficProvider"), p)
    {
    }
};

// Containers over Config.

class AppSetting : public FieldContainer<Config, AppSettingProps, &Config::appSetting> {
public:
    explicit AppSetting(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("appSettingProvider"), p)
    {
    }
};

class Profiles : public FieldContainer<Config, QList<Profile>, &Config::profiles> {
public:
    explicit Profiles(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("profilesProvider"), p)
    {
    }
    // Inserts or replaces by id, under a label no other profile uses. The profiles `replacing`
    // names are on their way out (a subscription's new download taking over from the old one):
    // their labels are no rivals, so the new one keeps its name from one import to the next.
    void setProfile(const Profile& profile, const QStringList& replacing = {});
    void deleteProfileById(const QString& id);
    // The first label from `label` (or the id) on that no profile but `id` (and `replacing`)
    // carries.
    std::optional<QString> getLabel(const std::optional<QString>& label, const QString& id,
                                    const QStringList& replacing = {}) const;
};

class HotKeyActions : public FieldContainer<Config, QList<HotKeyAction>, &Config::hotKeyActions> {
public:
    explicit HotKeyActions(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("hotKeyActionsProvider"), p)
    {
    }
};

class CurrentProfileId : public FieldContainer<Config, std::optional<QString>, &Config::currentProfileId> {
public:
    explicit CurrentProfileId(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("currentProfileIdProvider"), p)
    {
    }
};

class OverrideDns : public FieldContainer<Config, bool, &Config::overrideDns> {
public:
    explicit OverrideDns(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("overrideDnsProvider"), p)
    {
    }
};

class AppDAVSetting : public FieldContainer<Config, std::optional<DAV>, &Config::dav> {
public:
    explicit AppDAVSetting(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("appDAVSettingProvider"), p)
    {
    }
};

class NetworkSetting : public FieldContainer<Config, NetworkProps, &Config::networkProps> {
public:
    explicit NetworkSetting(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("networkSettingProvider"), p)
    {
    }
};

class VpnSetting : public FieldContainer<Config, VpnProps, &Config::vpnProps> {
public:
    explicit VpnSetting(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("vpnSettingProvider"), p)
    {
    }
};

class ThemeSetting : public FieldContainer<Config, ThemeProps, &Config::themeProps> {
public:
    explicit ThemeSetting(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("themeSettingProvider"), p)
    {
    }
};

class ProxiesStyleSetting : public FieldContainer<Config, ProxiesStyle, &Config::proxiesStyle> {
public:
    explicit ProxiesStyleSetting(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("proxiesStyleSettingProvider"), p)
    {
    }
};

class WindowSetting : public FieldContainer<Config, WindowProps, &Config::windowProps> {
public:
    explicit WindowSetting(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("windowSettingProvider"), p)
    {
    }
};

class PatchClashConfig : public FieldContainer<Config, ClashConfig, &Config::patchClashConfig> {
public:
    explicit PatchClashConfig(GlobalState& g, QObject* p = nullptr)
        : FieldContainer(g, QStringLiteral("patchClashConfigProvider"), p)
    {
    }
    // An update that yields nothing changes nothing.
    template <class F> bool updateState(F&& update)
    {
        std::optional<ClashConfig> next = std::forward<F>(update)(std::as_const(state()));
        return next ? setState(*next) : false;
    }
};

// One of each container over one global state, created together and kept for its lifetime.
class StateProviders : public QObject {
    Q_OBJECT
public:
    explicit StateProviders(GlobalState& global, QObject* parent = nullptr);

    GlobalState& global;

    Init init;
    CurrentPageLabel currentPageLabel;
    AppSchemes appSchemes;
    SortNum sortNum;
    ViewWidth viewWidth;
    DelayDataSource delayDataSource;
    Groups groups;
    CheckIpNum checkIpNum;
    AppBrightness appBrightness;
    RunTime runTime;
    Providers providers;
    LocalIp localIp;
    Requests requests;
    Version version;
    Logs logs;
    Traffics traffics;
    TotalTraffic totalTraffic;

    AppSetting appSetting;
    Profiles profiles;
    HotKeyActions hotKeyActions;
    CurrentProfileId currentProfileId;
    OverrideDns overrideDns;
    AppDAVSetting appDAVSetting;
    NetworkSetting networkSetting;
    VpnSetting vpnSetting;
    ThemeSetting themeSetting;
    ProxiesStyleSetting proxiesStyleSetting;
    WindowSetting windowSetting;
    PatchClashConfig patchClashConfig;
};

// The containers over globalState(), created on first use: after start-up has run initApp.
StateProviders& stateProviders();

} // namespace orv
