#pragma once

// Deep links asking to install a configuration: "<scheme>://install-config?url=<address>".

#include <QMetaObject>
#include <QString>

#include <functional>
#include <optional>

namespace orv {

class AppLinks;

class LinkManager {
public:
    using Callback = std::function<void(const QString& url)>;

    static LinkManager& instance();

    // (Re)subscribes: every later link is logged, and the "url" of an install-config link
    // goes to `onInstall`. A link the process was started with arrives first.
    void initAppLinksListen(Callback onInstall);
    void destroy();

    // The address an install-config link carries; none for any other link.
    static std::optional<QString> installUrl(const QString& link);

    AppLinks& appLinks() { return *m_appLinks; }

    // A manager over another source, for tests.
    explicit LinkManager(AppLinks* source);

private:
    void handle(const QString& link) const;

    AppLinks* m_appLinks;
    Callback m_callback;
    QMetaObject::Connection m_subscription;
};

inline LinkManager& linkManager()
{
    return LinkManager::instance();
}

} // namespace orv
