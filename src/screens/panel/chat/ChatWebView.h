#pragma once

// The chat's web view at this item's place. The web engine runs in a process of its own
// (OrvaneChatView, beside the program), started when the item becomes active and ended when it
// stops being active or goes away, so that the engine's processes end with it. That process
// draws into a child window of this item's window, kept on the item's rectangle.
//
// The two talk in JSON lines over the process's standard input and output; only the newest
// process's lines count. The decisions stay with the ChatWidgetModel: the process answers the
// page's handler calls, runs the setup script and logs refused navigations as the model says.

#include "screens/panel/chat/ChatWidgetModel.h"
#include "screens/panel/chat/ChatWire.h"

#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QtQml/qqmlregistration.h>

class QProcess;

namespace orv {

class DialogPresenter;

class ChatWebView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orv::ChatWidgetModel* model READ model WRITE setModel NOTIFY modelChanged REQUIRED)
    // False ends the web view's process; true starts a new one that loads the chat page anew.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // The web view's process, 0 while none runs.
    Q_PROPERTY(qint64 processId READ processId NOTIFY processChanged)

public:
    explicit ChatWebView(QQuickItem* parent = nullptr);
    ~ChatWebView() override;

    ChatWidgetModel* model() const { return m_model; }
    void setModel(ChatWidgetModel* model);
    bool active() const { return m_active; }
    void setActive(bool active);
    qint64 processId() const;

    // The web view's program: beside this one, never looked up anywhere else.
    static QString programPath();

signals:
    void modelChanged();
    void activeChanged();
    void processChanged();

protected:
    // The dialogs it steps aside for are its engine's PageContext's.
    void classBegin() override;
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void sync();
    void start();
    void stop();
    void place();
    void send(const Json& message);
    void readOutput();
    void handle(const Json& message);
    // The view's process is gone: `why` for the user, `detail` for the log.
    void ended(const QString& why, const QString& detail);

    QPointer<ChatWidgetModel> m_model;
    DialogPresenter* m_dialogs = nullptr;
    bool m_active = true;
    QProcess* m_process = nullptr;
    chat::LineReader m_reader;
    QMetaObject::Connection m_frames;
    QRect m_placed;
    bool m_shown = false;
};

} // namespace orv
