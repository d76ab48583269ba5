#pragma once

// The two delay tests of the proxy screens: a whole group at once (the node sheet's latency
// button) and one node (a card's delay cell).

#include "screens/client/proxies/ProxyActions.h"

#include <QCoroTask>

namespace orv {

// Tests every distinct member at once, each as the leaf node it resolves to, showing the spinner
// while it runs; completes when all have finished, then bumps the sort counter once.
QCoro::Task<> delayTest(ProxyActions& actions, const QList<Proxy>& proxies, const std::optional<QString>& testUrl);

// Tests one node; the cell keeps what it shows until the result arrives.
QCoro::Task<> proxyDelayTest(ProxyActions& actions, const Proxy& proxy, const std::optional<QString>& testUrl);

} // namespace orv
