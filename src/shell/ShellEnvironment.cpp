/*
 * Gives QML and C++ one shared object for navigation, version and layout width. Route lookups go
 * to RouteTable, while requests to navigate leave as the routeRequested signal. openRoute needs a
 * receiver that runs during the emit and calls routeOpened before it returns; otherwise the caller
 * gets null.
 */
#include "shell/ShellEnvironment.h"

#include "shell/RouteTable.h"
#include "widgets/KitEnvironment.h"

#include <QGuiApplication>
#include <QQmlEngine>

#include <utility>

namespace orv {

ShellEnvironment::ShellEnvironment()
{
    connect(qGuiApp, &QGuiApplication::layoutDirectionChanged, this, &ShellEnvironment::rightToLeftChanged);
}

bool ShellEnvironment::rightToLeft()
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

ShellEnvironment* ShellEnvironment::instance()
{
    // Created on first use and never deleted, so no static destructor runs for it at exit.
    static auto* env = new ShellEnvironment;
    return env;
}

ShellEnvironment* ShellEnvironment::create(QQmlEngine*, QJSEngine*)
{
    // Without explicit C++ ownership the QML engine would delete the object on its own teardown
    // and leave instance() dangling.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void ShellEnvironment::setVersion(int version)
{
    // versionChanged also notifies showHeader, so going from 10 to 11 makes QML draw the header.
    if (version == m_version)
        return;
    m_version = version;
    emit versionChanged();
}

QString ShellEnvironment::initialRoute()
{
    return RouteTable::kInitialRoute;
}

QString ShellEnvironment::routeUrl(const QString& route)
{
    return RouteTable::urlFor(route);
}

QVariantMap ShellEnvironment::routeProperties(const QString& route, const QVariant& argument)
{
    return RouteTable::propertiesFor(route, argument);
}

void ShellEnvironment::updateViewWidth(double width)
{
    KitEnvironment::instance()->setViewWidth(width);
    if (m_viewWidth)
        m_viewWidth(width);
}

void ShellEnvironment::pushNamed(const QString& route, const QVariant& argument, bool replace)
{
    emit routeRequested(route, argument, replace);
}

PendingResult* ShellEnvironment::openRoute(const QString& route, const QVariant& argument, bool replace)
{
    // The window opens the route while the signal is delivered and reports its result back.
    m_opened = nullptr;
    emit routeRequested(route, argument, replace);
    return std::exchange(m_opened, nullptr);
}

void ShellEnvironment::routeOpened(PendingResult* pending)
{
    m_opened = pending;
}

} // namespace orv
