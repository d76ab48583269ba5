/*
 * Drives the chat widget's load state, decides what the page in the web view may do, and answers
 * the page's handler calls. initWebView() moves the state to loaded, a failure goes through
 * handleError(), and its timer leads back to initWebView(). Page calls arrive at
 * ChatBridge::call(), which checks the frame's origin before passing them to handle(). The
 * lifetime flag gates loads, errors and handlers, so after dispose() they do nothing. A timer
 * source must be set before the first error, since the retry needs one.
 */
#include "screens/panel/chat/ChatWidgetModel.h"

#include "app/PageContext.h"
#include "model/CommonPrint.h"
#include "services/Deployment.h"
#include "widgets/EngineContext.h"
#include "widgets/LinkOpener.h"

#include <QMetaEnum>

namespace orv {

using namespace Qt::StringLiterals;

// The origin test uses the last address given to setFrameUrl(). Until one is set, that address is
// empty and matches no origin, so calls get null.
QVariant ChatBridge::call(const QString& name, const QVariantList& arguments)
{
    if (!m_owner || !m_owner->onChatOrigin())
        return {};
    return m_owner->handle(name, arguments);
}

ChatWidgetModel::ChatWidgetModel(QObject* parent)
    : QObject(parent),
      m_pageUrl(QUrl(deployment().chatHostUrl + u"/chat/embed/"_s)),
      m_loaderUrl(QUrl(deployment().chatBaseUrl + u"/l.js"_s)),
      m_bridge(new ChatBridge(*this))
{
    m_bridge->setParent(this);
    m_bridge->setObjectName(u"chat"_s);
    // The names listed are the properties whose change signals are emitted elsewhere: by the
    // MEMBER setters, or by hand in setSessionData() and setFrameUrl().
    m_notifier.watch(this, {"nickname", "email", "websiteId", "sessionData", "frameUrl"});
}

// The retry callback captures `this`, so a pending timer has to be cancelled before the object
// goes.
ChatWidgetModel::~ChatWidgetModel()
{
    dispose();
}

void ChatWidgetModel::classBegin()
{
    m_timers = engine::contextOf<PageContext>(*this).timers;
}

TimerSource& ChatWidgetModel::timers() const
{
    return engine::required(m_timers, *this, "timer source");
}

void ChatWidgetModel::setSessionData(const QString& json)
{
    const QByteArray text = json.toUtf8();
    const Json parsed = tryParseJson(jsonBytes(text));
    // Anything but a JSON object, such as "[1]" or broken text, becomes the empty object and so
    // replaces earlier values.
    const Json next = parsed.is_object() ? parsed : Json::object();
    if (next == m_sessionData)
        return;
    m_sessionData = next;
    emit sessionDataChanged();
}

chat::ChatUser ChatWidgetModel::user() const
{
    return {.websiteId = m_websiteId, .nickname = m_nickname, .email = m_email, .sessionData = m_sessionData};
}

QString ChatWidgetModel::loadingStateText() const
{
    return u"ChatLoadingState."_s + QString::fromLatin1(QMetaEnum::fromType<LoadingState>().valueToKey(int(m_loadingState)));
}

void ChatWidgetModel::setState(LoadingState state)
{
    if (m_loadingState == state)
        return;
    m_loadingState = state;
    m_notifier.publish();
}

void ChatWidgetModel::initWebView()
{
    if (!m_life.active() || m_unavailable)
        return;
    // Loading and loaded in one step: the web view is (again) in the tree and loads anew.
    m_loadingState = LoadingState::loading;
    // Because the state was just set to loading, setState() sees a difference and publishes even
    // if the widget was already loaded.
    setState(LoadingState::loaded);
}

QString ChatWidgetModel::loadStopped(const QUrl& url)
{
    if (!m_life.active() || !chat::sameOrigin(url, m_pageUrl))
        return {};
    return chat::setupScript(user(), m_loaderUrl);
}

void ChatWidgetModel::showUnavailable(const QString& message)
{
    if (!m_life.active())
        return;
    // Nothing here clears this flag. A retry timer already running may still fire, but
    // initWebView() then returns at once.
    m_unavailable = true;
    m_errorMessage = message;
    m_loadingState = LoadingState::error;
    m_notifier.publish();
}

void ChatWidgetModel::handleError(const QString& message)
{
    if (!m_life.active() || m_unavailable)
        return;
    m_errorMessage = message;
    m_loadingState = LoadingState::error;
    m_notifier.publish();
    // The count is never reset here, so the limit covers the model's whole life. Errors one to
    // three start timers of 1000, 2000 and 3000 ms; a fourth finds the count at 3 and leaves the
    // error standing.
    if (m_retryCount >= 3)
        return;
    ++m_retryCount;
    m_notifier.publish();
    // A second error before the timer fires replaces the pending retry, so at most one is waiting.
    if (m_retry)
        timers().cancel(*m_retry);
    m_retry = timers().start(Millis(1000 * m_retryCount), [this] {
        m_retry.reset();
        initWebView();
    });
}

bool ChatWidgetModel::navigationAllowed(const QUrl& url) const
{
    if (chat::sameOrigin(url, m_pageUrl))
        return true;
    commonPrint().log(u"聊天页面跳转被拒绝: "_s + LinkOpener::describe(url.toString()));
    return false;
}

bool ChatWidgetModel::permissionAllowed(const QUrl& origin) const
{
    return m_life.active() && chat::sameOrigin(origin, m_pageUrl);
}

void ChatWidgetModel::openWindow(const QUrl& url)
{
    if (LinkOpener* opener = LinkOpener::instance())
        opener->open(url.toString());
}

void ChatWidgetModel::setFrameUrl(const QUrl& url)
{
    if (m_frameUrl == url)
        return;
    m_frameUrl = url;
    emit frameUrlChanged();
}

QVariant ChatWidgetModel::handle(const QString& name, const QVariantList& arguments)
{
    if (!m_life.active())
        return {};
    // The only handler with an answer for the page; the others, and unknown names, return null.
    if (name == u"UploadInfo"_s)
        return chat::uploadInfo(user());
    if (name == u"onLoad"_s) {
        setState(LoadingState::loaded);
        emit loaded();
        return {};
    }
    if (name == u"onAgentMessage"_s) {
        if (!arguments.isEmpty())
            emit agentMessage(arguments.first().toString());
        return {};
    }
    return {};
}

void ChatWidgetModel::dispose()
{
    m_life.dispose();
    if (m_retry) {
        timers().cancel(*m_retry);
        m_retry.reset();
    }
}

} // namespace orv
