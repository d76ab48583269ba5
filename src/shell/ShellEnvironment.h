#pragma once

// What the shell's QML reads and calls: the system version (which decides whether the window
// header is drawn), the route table, and the layout width hook. Named routes opened from C++
// (the controller, the screens) reach the navigator through routeRequested.

#include "widgets/PendingResult.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace orv {

class ShellEnvironment : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Shell)
    QML_SINGLETON
    Q_PROPERTY(int version READ version WRITE setVersion NOTIFY versionChanged)
    Q_PROPERTY(bool showHeader READ showHeader NOTIFY versionChanged)
    Q_PROPERTY(int headerHeight READ headerHeight CONSTANT)
    Q_PROPERTY(QString initialRoute READ initialRoute CONSTANT)
    // The application's layout direction (set from the catalog's language) is right to left.
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY rightToLeftChanged)

public:
    static constexpr int kHeaderHeight = 28;

    static ShellEnvironment* instance();
    static ShellEnvironment* create(QQmlEngine*, QJSEngine*);

    int version() const { return m_version; }
    void setVersion(int version);
    // The header strip replaces the system title bar from version 11 on.
    bool showHeader() const { return m_version > 10; }
    static int headerHeight() { return kHeaderHeight; }
    static QString initialRoute();
    static bool rightToLeft();

    Q_INVOKABLE static QString routeUrl(const QString& route);
    Q_INVOKABLE static QVariantMap routeProperties(const QString& route, const QVariant& argument = {});

    // Every layout of the page area reports its width here.
    Q_INVOKABLE void updateViewWidth(double width);
    void setViewWidthHandler(std::function<void(double)> handler) { m_viewWidth = std::move(handler); }

    // Opens a named route over the current page; `replace` clears the stack first.
    Q_INVOKABLE void pushNamed(const QString& route, const QVariant& argument = {}, bool replace = false);
    // The same for C++: the result of the page while it is open; none when nothing was opened,
    // or for `replace`.
    PendingResult* openRoute(const QString& route, const QVariant& argument, bool replace);
    // The root window names the result of the route it has just opened.
    Q_INVOKABLE void routeOpened(orv::PendingResult* pending);

signals:
    void versionChanged();
    void rightToLeftChanged();
    void routeRequested(const QString& route, const QVariant& argument, bool replace);

private:
    ShellEnvironment();
    int m_version = 10;
    std::function<void(double)> m_viewWidth;
    PendingResult* m_opened = nullptr;
};

} // namespace orv
