#pragma once

// What a test class that walks one composed client against the demo panel keeps: the home the
// client starts from, the fake system tools and the demo panel, and the client's composition
// while the class's functions run (orvtest::runClassInWholeClient).

#include "services/PanelTestSupport.h"
#include "support/ClientHome.h"
#include "system/FakeTools.h"

#include <memory>

namespace orv {
class Composition;
}

namespace orvtest {

struct DemoClientClass {
    ClientHome home;
    std::unique_ptr<FakeTools> tools;
    std::unique_ptr<orv::test::DemoPanelProcess> panel;
    orv::Composition* composition = nullptr;

    // The fake tools and a demo panel started with `panelArguments`; false when the home or the
    // panel is missing.
    bool startToolsAndPanel(const QStringList& panelArguments = {})
    {
        tools = std::make_unique<FakeTools>();
        panel = std::make_unique<orv::test::DemoPanelProcess>(panelArguments);
        return home.isValid() && panel->port() > 0;
    }
};

} // namespace orvtest
