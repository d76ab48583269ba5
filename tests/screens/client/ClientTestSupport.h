#pragma once

// A client context of the tests' own: global state, containers, selectors and a controller
// stand-in that records every call and, like the controller, moves the current page.

#include "app/GlobalState.h"
#include "app/Providers.h"
#include "app/Selectors.h"
#include "screens/client/ClientContext.h"
#include "screens/client/ClientOperations.h"
#include "screens/client/dashboard/DashboardModel.h"
#include "screens/client/home/HomeModel.h"
#include "screens/client/import/SubscriptionStatus.h"
#include "screens/client/proxies/ProxyScreen.h"
#include "screens/settings/SettingsContext.h"
#include "services/PanelState.h"
#include "widgets/EngineContext.h"
#include "widgets/grid/GridContext.h"

#include <QList>
#include <QPair>

namespace orv::test {

struct RecordingOperations : ClientOperations {
    explicit RecordingOperations(StateProviders& p, Selectors& s) : providers(p), selectors(s) {}

    void updateStatus(bool isStart) override { statusCalls.append(isStart); }
    void changeMode(Mode mode) override { modeCalls.append(mode); }
    void toPage(int index, bool hasAnimate) override
    {
        pageCalls.append({index, hasAnimate});
        const auto& items = selectors.currentNavigationsState.value().value;
        if (index >= 0 && index < items.size())
            providers.currentPageLabel.setState(items[index].label);
    }
    void savePreferencesDebounce() override { ++saveCalls; }

    StateProviders& providers;
    Selectors& selectors;
    QList<bool> statusCalls;
    QList<Mode> modeCalls;
    QList<QPair<int, bool>> pageCalls;
    int saveCalls = 0;
};

struct ClientFixture {
    GlobalState global;
    StateProviders providers{global};
    Selectors selectors{providers};
    RecordingOperations operations{providers, selectors};
    // The proxy screens' context over these selectors; a test sets its actions.
    ProxyContext proxies{.actions = nullptr, .selectors = &selectors};
    // The client screens' context over these; handed to a model or its engine.
    // The event loop's clock; a test with a clock of its own puts it in the context.
    QtTimerSource eventLoop;
    // The live home screens of the models made over this context.
    HomeTracker homes;
    ClientContext context { .providers = &providers,
        .selectors = &selectors,
        .operations = &operations,
        .timers = &eventLoop,
        .homes = &homes };
    // The settings screens' context over the same.
    SettingsContext settings{.providers = &providers, .selectors = &selectors};
    // The dashboard grid's, on the event loop.
    GridContext grid{.timers = &eventLoop};
    int configFetches = 0;
    int noticeFetches = 0;
    RemoteConfig remoteConfig;
    QList<Json> notices;
    // The dashboard's, over remoteConfig and notices; handed to a model or its engine.
    DashboardServices dashboard;
    PaymentSuccessNotifier paymentSuccess;

    ClientFixture()
    {
        subscriptionStatusProvider().setState(SubscriptionStatus{});
        dashboard = DashboardServices{
            [this]() -> QCoro::Task<RemoteConfig> {
                ++configFetches;
                const RemoteConfig config = remoteConfig;
                co_return config;
            },
            [this]() -> QCoro::Task<QList<Json>> {
                ++noticeFetches;
                const QList<Json> list = notices;
                co_return list;
            },
            &paymentSuccess,
        };
    }

    // Hands the engine this fixture's contexts, in place of any it was handed before.
    void provide(QQmlEngine& engine) const
    {
        engine::provide(engine, dashboard);
        engine::provide(engine, proxies);
        engine::provide(engine, context);
        engine::provide(engine, settings);
        engine::provide(engine, grid);
    }

    void setWidth(double width) { providers.viewWidth.setState(width); }
    void addProfile()
    {
        Profile profile;
        profile.id = QStringLiteral("1");
        providers.profiles.setState({profile});
        providers.currentProfileId.setState(profile.id);
    }
};

} // namespace orv::test
