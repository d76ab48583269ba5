#pragma once

// The client's one logger. Every line goes to the debug output as "[Client] " + text, under the
// logging category of its concern (so QT_LOGGING_RULES can pick one out), and then to the in-app
// log through a sink the application attaches, whatever the rules; lines logged before that are kept
// (at most 1000) and handed over when the sink arrives. Secrets never reach either: URLs are
// cut to scheme and host, credentials and Authorization values are masked. Any thread may log
// (the proxy decision is asked from network threads): the sink and the backlog are guarded, and
// a sink is called under that guard, so once detachSink returns it is never called again.

#include <QLoggingCategory>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <functional>

namespace orv {

// Whatever has no concern of its own below.
Q_DECLARE_LOGGING_CATEGORY(lcClient)
// The panel's HTTP API: the panel client, the remote configuration and the update check.
Q_DECLARE_LOGGING_CATEGORY(lcPanelHttp)
// The link to the core: its socket, the replies and the events that come over it.
Q_DECLARE_LOGGING_CATEGORY(lcCoreLink)
// Profiles: their downloads, updates and imports.
Q_DECLARE_LOGGING_CATEGORY(lcProfiles)
// The core process: starting, stopping and restarting it.
Q_DECLARE_LOGGING_CATEGORY(lcCoreProcess)

class CommonPrint {
public:
    using Sink = std::function<void(const QString& line)>;
    static constexpr qsizetype kBacklog = 1000;

    static CommonPrint& instance();

    void log(const QString& text);
    void log(const QLoggingCategory& category, const QString& text);

    // The in-app log; lines kept so far are handed over at once, oldest first.
    void attachSink(Sink sink);
    void detachSink();
    // The background service keeps its lines out of the in-app log.
    void setIsService(bool isService);

    // What the logger writes for a text: secrets removed.
    static QString redact(const QString& text);
    // A URL as scheme and host only ("https://panel.example").
    static QString redactUrl(const QString& url);

private:
    CommonPrint() = default;
    // Recursive: a sink may log itself.
    QRecursiveMutex m_mutex;
    Sink m_sink;
    QStringList m_backlog;
    bool m_isService = false;
};

inline CommonPrint& commonPrint()
{
    return CommonPrint::instance();
}

} // namespace orv
