#pragma once

// The chat view's side of the link to the chat widget: JSON lines on two descriptors the
// program inherited as its standard input and output. The widget says which page to open,
// where the view's window goes and what script to run; the view reports its loads, refused
// navigations, new windows and the page's handler calls, whose answers come back by id.
//
// What must be decided at once (main-frame navigation, permissions, whether a call or a script
// may reach the page) is decided here from the chat page's address, with the widget's own
// origin rule.

#include "screens/panel/chat/ChatWire.h"

#include <QObject>
#include <QQuickWindow>
#include <QPointer>
#include <QSocketNotifier>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace orv::chatview {

class ChatViewLink;

// The one object the page sees over the web channel.
class ChatRelay : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit ChatRelay(ChatViewLink& link) : m_link(link) {}

    // A handler call of the page; answered() follows once with the same id.
    Q_INVOKABLE void call(int id, const QString& name, const QVariantList& arguments);

signals:
    void answered(int id, const QVariant& answer);

private:
    ChatViewLink& m_link;
};

class ChatViewLink : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Empty until the widget says which page to open.
    Q_PROPERTY(QUrl pageUrl READ pageUrl NOTIFY pageUrlChanged)
    // The main frame's address as the view reports it.
    Q_PROPERTY(QUrl frameUrl READ frameUrl WRITE setFrameUrl NOTIFY frameUrlChanged)
    Q_PROPERTY(QObject* relay READ relay CONSTANT)

public:
    ChatViewLink(int input, int output);
    ~ChatViewLink() override;

    static ChatViewLink* create(QQmlEngine*, QJSEngine*);

    // The view's window, placed and shown as the widget says.
    void attach(QQuickWindow* window) { m_window = window; }

    QUrl pageUrl() const { return m_page; }
    QUrl frameUrl() const { return m_frame; }
    void setFrameUrl(const QUrl& url);
    QObject* relay() const { return m_relay.get(); }
    bool onChatOrigin() const { return chat::sameOrigin(m_frame, m_page); }

    Q_INVOKABLE void loadSucceeded(const QUrl& url);
    Q_INVOKABLE void loadFailed(const QString& error);
    // Whether the main frame may go to the address; a refusal is reported.
    Q_INVOKABLE bool navigationAllowed(const QUrl& url);
    // Whether a capture permission asked by the origin is granted.
    Q_INVOKABLE bool permissionAllowed(const QUrl& origin) const;
    // A new window the page asks for: handed to the widget only when the user asked for it
    // (a click, not a script on its own) while the main frame is on the chat's origin; any
    // other is dropped. Whether it was handed on.
    Q_INVOKABLE bool openWindow(const QUrl& url, bool userInitiated);

    void send(const Json& message);

signals:
    void pageUrlChanged();
    void frameUrlChanged();
    // A script for the main frame, Qt's web-channel client first.
    void runScript(const QString& script);
    // The widget is gone: the profile lets go of what it holds, then the program ends.
    void closing();

private:
    void readInput();
    void handle(const Json& message);
    void open(const Json& message);
    void place(const Json& message);
    void close();

    int m_input;
    int m_output;
    QSocketNotifier m_notifier;
    chat::LineReader m_reader;
    std::unique_ptr<ChatRelay> m_relay;
    QPointer<QQuickWindow> m_window;
    std::unique_ptr<QWindow> m_parent;
    QUrl m_page;
    QUrl m_frame;
    QString m_channelLibrary;
    bool m_closing = false;
};

} // namespace orv::chatview
