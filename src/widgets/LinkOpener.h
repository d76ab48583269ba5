#pragma once

// The one way out of the application for an address that came from outside: the panel, the
// remote configuration, a checkout reply, a notice or a banner. Only http and https addresses
// with a host (and mailto addresses where the caller shows a mail link) reach the system's
// handler; anything else is refused and the caller takes its own "cannot open" path. The log
// line of every attempt names the scheme and the host, never the path or the query, which may
// carry an account token.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orv {

// The system's handler for an address; tests put a recorder in its place.
class UrlHandler {
public:
    virtual ~UrlHandler() = default;
    // False when the system could not open it.
    virtual bool openUrl(const QUrl& url) = 0;
};

// The desktop's default browser or mail program.
class DesktopUrlHandler final : public UrlHandler {
public:
    bool openUrl(const QUrl& url) override;
};

class LinkOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit LinkOpener(UrlHandler& handler, QObject* parent = nullptr);
    ~LinkOpener() override;

    // The opener the composition root installed. Before that (or in a test that installs
    // none) an opener that refuses everything stands in, so no test ever starts a browser.
    static LinkOpener* instance();
    static void install(LinkOpener* opener);
    static LinkOpener* create(QQmlEngine*, QJSEngine*);

    // The address as it would be opened, or an invalid URL when it is refused.
    static QUrl openable(const QString& address, bool allowMail = false);
    Q_INVOKABLE static bool canOpen(const QString& address, bool allowMail = false)
    {
        return openable(address, allowMail).isValid();
    }
    // Opens an address that passes canOpen; false when it is refused or the system could not
    // open it.
    Q_INVOKABLE bool open(const QString& address, bool allowMail = false);

    // What a log line may say of an address: its scheme and host.
    static QString describe(const QString& address);

private:
    UrlHandler& m_handler;
};

} // namespace orv
