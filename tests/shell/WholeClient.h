#pragma once

// The whole client in this process, as the host runs it: the host's link and shell (signals,
// launch at login in the test's home) around the composition root.

#include "host/HostShell.h"
#include "shell/Composition.h"
#include "support/ClientHome.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace orvtest {

struct WholeClient {
    static orv::Composition::Options optionsFor(orv::HostLink& link)
    {
        orv::Composition::Options options;
        options.arguments = QCoreApplication::arguments();
        options.version = QStringLiteral("0.1.0");
        options.host = &link;
        return options;
    }

    explicit WholeClient(const ClientHome& home)
        : shell(*qGuiApp, link, orv::host::XdgAutostart(QStringLiteral("/opt/Orvane"), home.filePath(QStringLiteral("config/autostart"))))
        , composition(optionsFor(link))
    {
    }

    orv::HostLink link;
    orv::host::HostShell shell;
    orv::Composition composition;
};

} // namespace orvtest
