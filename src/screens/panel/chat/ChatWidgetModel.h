#pragma once

// The chat widget around the web view: its loading and error states with the automatic retries
// after 1, 2 and 3 seconds, the setup script after each load, the permission and navigation
// decisions, and the handlers the chat page calls through the bridge.

#include "model/PropertyNotifier.h"
#include "model/TimerSource.h"
#include "screens/panel/PageLifetime.h"
#include "screens/panel/chat/ChatRules.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class ChatWidgetModel;

// The chat page's handler calls, as the web view relays them: only call(). It answers only
// while the main frame stands on the chat page's origin.
class ChatBridge : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit ChatBridge(ChatWidgetModel& owner) : m_owner(&owner) {}

    // A handler by name with the page script's arguments; its answer, or null.
    Q_INVOKABLE QVariant call(const QString& name, const QVariantList& arguments);

private:
    friend class ChatWidgetModel;
    QPointer<ChatWidgetModel> m_owner;
};

class ChatWidgetModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString nickname MEMBER m_nickname NOTIFY nicknameChanged)
    Q_PROPERTY(QString email MEMBER m_email NOTIFY emailChanged)
    Q_PROPERTY(QString websiteId MEMBER m_websiteId NOTIFY websiteIdChanged)
    // JSON text of the session values.
    Q_PROPERTY(QString sessionData READ sessionData WRITE setSessionData NOTIFY sessionDataChanged)
    Q_PROPERTY(LoadingState loadingState READ loadingState NOTIFY loadingStateChanged)
    Q_PROPERTY(QString loadingStateText READ loadingStateText NOTIFY loadingStateTextChanged)
    // The error view's text.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(int retryCount READ retryCount NOTIFY retryCountChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY canRetryChanged)
    Q_PROPERTY(bool webViewShown READ webViewShown NOTIFY webViewShownChanged)
    Q_PROPERTY(QUrl pageUrl READ pageUrl CONSTANT)
    // The main frame's address as the web view reports it.
    Q_PROPERTY(QUrl frameUrl READ frameUrl WRITE setFrameUrl NOTIFY frameUrlChanged)
    Q_PROPERTY(QObject* bridge READ bridge CONSTANT)
    Q_PROPERTY(QString bridgeScript READ bridgeScript CONSTANT)

public:
    enum class LoadingState { initial, loading, loaded, error };
    Q_ENUM(LoadingState)

    explicit ChatWidgetModel(QObject* parent = nullptr);
    ~ChatWidgetModel() override;

    // The clock of the retries: one QML makes takes its engine's PageContext's in classBegin(),
    // one made in C++ is handed one (a test may also hand its own to one QML made).
    void setTimers(TimerSource* timers) { m_timers = timers; }
    void classBegin() override;
    void componentComplete() override {}

    // Created: the web view joins the tree.
    Q_INVOKABLE void start() { initWebView(); }
    // The error view's button and the automatic retries: a new web view loads from the start.
    Q_INVOKABLE void initWebView();
    // A completed load of the main frame: the setup script to run there, or empty when the
    // frame is not on the chat page's origin.
    Q_INVOKABLE QString loadStopped(const QUrl& url);
    Q_INVOKABLE void loadFailed(const QString& error) { handleError(QStringLiteral("加载错误: ") + error); }
    Q_INVOKABLE void scriptFailed(const QString& error) { handleError(QStringLiteral("加载失败: ") + error); }
    // The chat cannot be shown on this system at all: the error view without retries.
    void showUnavailable(const QString& message);
    // Whether the main frame may go to the address.
    Q_INVOKABLE bool navigationAllowed(const QUrl& url) const;
    // Whether a capture permission asked by the origin is granted.
    Q_INVOKABLE bool permissionAllowed(const QUrl& origin) const;
    // A new window the page asked for goes to the system's browser.
    Q_INVOKABLE void openWindow(const QUrl& url);
    // Gone: no handler answers and no retry runs any more.
    Q_INVOKABLE void dispose();

    void handleError(const QString& message);
    QVariant handle(const QString& name, const QVariantList& arguments);

    QString sessionData() const { return QString::fromStdString(m_sessionData.dump()); }
    void setSessionData(const QString& json);
    chat::ChatUser user() const;
    LoadingState loadingState() const { return m_loadingState; }
    QString loadingStateText() const;
    QString errorText() const { return m_errorMessage.value_or(QStringLiteral("加载失败")); }
    int retryCount() const { return m_retryCount; }
    bool canRetry() const { return m_retryCount < 3 && !m_unavailable; }
    bool webViewShown() const { return m_loadingState != LoadingState::error; }
    QUrl pageUrl() const { return m_pageUrl; }
    QUrl frameUrl() const { return m_frameUrl; }
    void setFrameUrl(const QUrl& url);
    QObject* bridge() const { return m_bridge; }
    static QString bridgeScript() { return chat::bridgeScript(); }
    bool onChatOrigin() const { return chat::sameOrigin(m_frameUrl, m_pageUrl); }

signals:
    void nicknameChanged();
    void emailChanged();
    void websiteIdChanged();
    void sessionDataChanged();
    void loadingStateChanged();
    void loadingStateTextChanged();
    void errorTextChanged();
    void retryCountChanged();
    void canRetryChanged();
    void webViewShownChanged();
    void frameUrlChanged();
    // The page's "onLoad": the chat is ready.
    void loaded();
    void agentMessage(const QString& text);

private:
    PropertyNotifier m_notifier;
    TimerSource& timers() const;
    void setState(LoadingState state);

    QString m_nickname;
    QString m_email;
    QString m_websiteId;
    Json m_sessionData = Json::object();
    LoadingState m_loadingState = LoadingState::initial;
    std::optional<QString> m_errorMessage;
    int m_retryCount = 0;
    QUrl m_pageUrl;
    QUrl m_loaderUrl;
    QUrl m_frameUrl;
    ChatBridge* m_bridge;
    TimerSource* m_timers = nullptr;
    std::optional<TimerSource::Id> m_retry;
    // Only the lifetime: the load state and its error are the web view's own.
    PageLifetime m_life;
    bool m_unavailable = false;
};

} // namespace orv
