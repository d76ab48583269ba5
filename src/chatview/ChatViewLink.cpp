/*
 * Connects two descriptors to the QML view: readInput() turns incoming bytes into JSON messages,
 * handle() acts on them by type, and send() writes messages out as lines. The page address set by
 * open() and the frame address set by setFrameUrl() together decide, through onChatOrigin(),
 * whether calls, scripts and new windows pass. attach() has to come before the "open" message,
 * since open() does nothing without a window. End of input, a failed write or "quit" leads to
 * close().
 */
#include "ChatViewLink.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qjsengine.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <unistd.h>

namespace orv::chatview {

using namespace Qt::StringLiterals;

namespace {
ChatViewLink* s_instance = nullptr;

std::string toStd(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}
} // namespace

void ChatRelay::call(int id, const QString& name, const QVariantList& arguments)
{
    // Off the chat page's origin nobody is asked; the page still gets its (empty) answer.
    if (!m_link.onChatOrigin()) {
        // Queued, so the empty answer arrives after call() has returned.
        QMetaObject::invokeMethod(this, [this, id] { emit answered(id, QVariant()); }, Qt::QueuedConnection);
        return;
    }
    const QByteArray args = QJsonDocument(QJsonArray::fromVariantList(arguments)).toJson(QJsonDocument::Compact);
    m_link.send({{"type", "call"},
                 {"id", id},
                 {"name", name.toStdString()},
                 {"arguments", Json::parse(args.constBegin(), args.constEnd(), nullptr, false)}});
}

ChatViewLink::ChatViewLink(int input, int output)
    : m_input(input), m_output(output), m_notifier(input, QSocketNotifier::Read), m_relay(std::make_unique<ChatRelay>(*this))
{
    s_instance = this;
    m_relay->setObjectName(u"chat"_s);
    connect(&m_notifier, &QSocketNotifier::activated, this, &ChatViewLink::readInput);
}

ChatViewLink::~ChatViewLink()
{
    s_instance = nullptr;
    ::close(m_input);
    ::close(m_output);
}

ChatViewLink* ChatViewLink::create(QQmlEngine*, QJSEngine*)
{
    // Without this the QML engine would own the singleton and delete an object it did not create.
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

void ChatViewLink::setFrameUrl(const QUrl& url)
{
    if (m_frame == url)
        return;
    // Stored before the signal goes out, so that a slot asking onChatOrigin() is judged by the new
    // address.
    m_frame = url;
    emit frameUrlChanged();
    send({{"type", "url"}, {"url", toStd(url)}});
}

void ChatViewLink::loadSucceeded(const QUrl& url)
{
    send({{"type", "loaded"}, {"url", toStd(url)}});
}

void ChatViewLink::loadFailed(const QString& error)
{
    send({{"type", "failed"}, {"error", error.toStdString()}});
}

bool ChatViewLink::navigationAllowed(const QUrl& url)
{
    if (chat::sameOrigin(url, m_page))
        return true;
    send({{"type", "refused"}, {"url", toStd(url)}});
    return false;
}

bool ChatViewLink::permissionAllowed(const QUrl& origin) const
{
    return !m_closing && chat::sameOrigin(origin, m_page);
}

bool ChatViewLink::openWindow(const QUrl& url, bool userInitiated)
{
    if (m_closing || !userInitiated || !onChatOrigin()) {
        qWarning("chat view: a new window the user did not ask for was refused");
        return false;
    }
    send({{"type", "window"}, {"url", toStd(url)}});
    return true;
}

void ChatViewLink::send(const Json& message)
{
    const QByteArray line = chat::messageLine(message);
    qsizetype done = 0;
    while (done < line.size()) {
        // write() may take only part of the line: if 60 of 100 bytes go out, the next round offers
        // the remaining 40.
        const ssize_t n = ::write(m_output, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) { // the widget is gone
            close();
            return;
        }
        done += n;
    }
}

void ChatViewLink::readInput()
{
    char buffer[65536];
    // One read per activation is enough, as the notifier fires again while bytes remain; a burst
    // of 100000 bytes takes at least two.
    const ssize_t n = ::read(m_input, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        close();
        return;
    }
    for (const Json& message : m_reader.feed(QByteArrayView(buffer, n)))
        handle(message);
    if (const int refused = m_reader.takeRefused())
        qWarning("chat view: %d message(s) refused", refused);
}

void ChatViewLink::handle(const Json& message)
{
    const std::string type = message["type"].get<std::string>();
    if (type == "open") {
        open(message);
    } else if (type == "place") {
        place(message);
    } else if (type == "run") {
        // Only where the chat page still stands: the frame may have moved on since it loaded.
        if (!onChatOrigin() || !chat::sameOrigin(QUrl(chat::stringOf(message, "url")), m_page))
            return;
        if (m_channelLibrary.isEmpty()) {
            QFile library(u":/qtwebchannel/qwebchannel.js"_s);
            if (library.open(QIODevice::ReadOnly))
                m_channelLibrary = QString::fromUtf8(library.readAll());
        }
        // The library goes before each script, so a freshly loaded document does not depend on an
        // earlier run.
        emit runScript(m_channelLibrary + u'\n' + chat::stringOf(message, "script"));
    } else if (type == "answer") {
        const auto id = message.find("id");
        const auto answer = message.find("answer");
        if (id == message.end() || !id->is_number_integer())
            return;
        // An answer that is missing or not a string is passed on as an invalid QVariant, so the
        // call is still answered.
        QVariant value;
        if (answer != message.end() && answer->is_string())
            value = QString::fromStdString(answer->get<std::string>());
        emit m_relay->answered(id->get<int>(), value);
    } else if (type == "quit") {
        close();
    }
}

void ChatViewLink::open(const Json& message)
{
    // Once a page is set, further "open" messages are ignored.
    if (!m_page.isEmpty() || !m_window)
        return;
    const auto parent = message.find("parent");
    if (parent == message.end() || !parent->is_number_unsigned() || parent->get<quint64>() == 0) {
        qWarning("chat view: no window to show in");
        close();
        return;
    }
    // The view's window becomes a child of the widget's window, at the widget's place.
    m_parent.reset(QWindow::fromWinId(WId(parent->get<quint64>())));
    m_window->setParent(m_parent.get());
    // place() needs m_parent, so it comes after the reparenting; the page is announced last, when
    // the window is already in position.
    place(message);
    const QUrl page(chat::stringOf(message, "page"));
    if (!page.isValid() || page.scheme().isEmpty())
        return;
    m_page = page;
    emit pageUrlChanged();
}

void ChatViewLink::place(const Json& message)
{
    if (!m_window || !m_parent)
        return;
    // A missing or non-integer field counts as 0. A message with only x 10 and y 20 gives a hidden
    // window of 1 by 1 at that point.
    const auto number = [&](const char* key) {
        const auto it = message.find(key);
        return it != message.end() && it->is_number_integer() ? it->get<int>() : 0;
    };
    const auto visible = message.find("visible");
    const bool shown = visible != message.end() && visible->is_boolean() && visible->get<bool>();
    m_window->setGeometry(number("x"), number("y"), std::max(1, number("width")), std::max(1, number("height")));
    m_window->setVisible(shown);
}

void ChatViewLink::close()
{
    // The flag is set first because a slot of closing() may call send(), whose failed write would
    // enter close() again.
    if (std::exchange(m_closing, true))
        return;
    // At end of input the descriptor stays readable, so the notifier would keep firing.
    m_notifier.setEnabled(false);
    // Out of sight at once, not only once the web engine has shut down.
    if (m_window)
        m_window->hide();
    emit closing();
    // Posted rather than called directly: a quit before the event loop runs would have no effect.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

} // namespace orv::chatview
