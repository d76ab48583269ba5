#include "screens/panel/chat/ChatWebView.h"

#include "app/PageContext.h"
#include "l10n/AppLocalizations.h"
#include "model/CommonPrint.h"
#include "screens/panel/chat/ChatWidgetModel.h"
#include "widgets/Dialogs.h"
#include "widgets/EngineContext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQuickWindow>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace orv {

using namespace Qt::StringLiterals;

namespace {
// How long a process told to quit may take to shut its web engine down before it is killed.
constexpr int kQuitGraceMs = 3000;

std::string toStd(const QString& text)
{
    return text.toStdString();
}

QVariantList variantsOf(const Json& array)
{
    if (!array.is_array())
        return {};
    const QByteArray text = QByteArray::fromStdString(array.dump());
    return QJsonDocument::fromJson(text).array().toVariantList();
}

Json jsonOf(const QVariant& answer)
{
    if (!answer.isValid() || answer.isNull())
        return nullptr;
    return toStd(answer.toString());
}
} // namespace

ChatWebView::ChatWebView(QQuickItem* parent) : QQuickItem(parent) {}

ChatWebView::~ChatWebView()
{
    stop();
}

QString ChatWebView::programPath()
{
    return QCoreApplication::applicationDirPath() + u"/OrvaneChatView"_s;
}

void ChatWebView::setModel(ChatWidgetModel* model)
{
    if (m_model == model)
        return;
    m_model = model;
    emit modelChanged();
    sync();
}

void ChatWebView::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    sync();
}

qint64 ChatWebView::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void ChatWebView::classBegin()
{
    QQuickItem::classBegin();
    m_dialogs = &engine::required(engine::contextOf<PageContext>(*this).dialogs, *this, "dialogs");
}

void ChatWebView::componentComplete()
{
    QQuickItem::componentComplete();
    sync();
}

void ChatWebView::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        disconnect(m_frames);
        if (value.window)
            m_frames = connect(value.window, &QQuickWindow::afterAnimating, this, &ChatWebView::place);
        sync();
    } else if (change == ItemVisibleHasChanged) {
        place();
    }
}

void ChatWebView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    place();
}

void ChatWebView::sync()
{
    const bool wanted = m_active && m_model && window() && isComponentComplete();
    if (wanted && !m_process)
        start();
    else if (!wanted && m_process)
        stop();
}

void ChatWebView::start()
{
    // The view's window joins this one's as a child, which only X11 does across processes.
    if (QGuiApplication::platformName() != u"xcb"_s) {
        m_model->showUnavailable(AppLocalizations().liveChatNeedsX11());
        return;
    }
    // The web engine will not start as root with its sandbox, and the sandbox is never turned off
    // behind the user's back: only whoever starts the client as root may turn it off themselves.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        m_model->showUnavailable(appLocalizations().liveChatNotAsRoot());
        return;
    }
    m_process = new QProcess(this);
    m_process->setProgram(programPath());
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_reader = {};
    QProcess* process = m_process;
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == m_process)
            readOutput();
    });
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        if (process != m_process)
            return;
        const AppLocalizations& l = appLocalizations();
        ended(status == QProcess::CrashExit ? l.chatViewCrashed() : l.chatViewExited(),
              u"聊天视图结束, 退出码 %1"_s.arg(code));
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (process == m_process && error == QProcess::FailedToStart)
            ended(appLocalizations().chatViewCannotStart(), u"聊天视图无法启动: "_s + process->errorString());
    });
    m_process->start(QIODevice::ReadWrite); // what is written waits until the process runs
    const QRect area = mapRectToScene(boundingRect()).toAlignedRect();
    m_placed = area;
    m_shown = false; // shown by place() where it may be
    send({{"type", "open"},
          {"page", toStd(m_model->pageUrl().toString(QUrl::FullyEncoded))},
          {"parent", quint64(window()->winId())},
          {"x", area.x()},
          {"y", area.y()},
          {"width", area.width()},
          {"height", area.height()},
          {"visible", m_shown}});
    place();
    emit processChanged();
}

void ChatWebView::stop()
{
    QProcess* process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    disconnect(process, nullptr, this, nullptr);
    // It may outlive this item while its web engine shuts down; the application reaps it at the
    // latest when it ends (a process object kills and waits for its process when deleted).
    process->setParent(QCoreApplication::instance());
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
    } else {
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        QTimer::singleShot(kQuitGraceMs, process, [process] { process->kill(); });
        process->closeWriteChannel(); // the process quits at the end of its input
    }
    emit processChanged();
}

void ChatWebView::place()
{
    if (!m_process)
        return;
    const QRect area = mapRectToScene(boundingRect()).toAlignedRect();
    // A window of its own stays above whatever this window draws: while a dialog is open the
    // view steps aside, or it would hide the dialog and the buttons that close it.
    const bool covered = m_dialogs && m_dialogs->openCount() > 0;
    const bool shown = isVisible() && !area.isEmpty() && !covered;
    if (area == m_placed && shown == m_shown)
        return;
    m_placed = area;
    m_shown = shown;
    send({{"type", "place"}, {"x", area.x()}, {"y", area.y()}, {"width", area.width()}, {"height", area.height()}, {"visible", shown}});
}

void ChatWebView::send(const Json& message)
{
    if (m_process)
        m_process->write(chat::messageLine(message));
}

void ChatWebView::readOutput()
{
    for (const Json& message : m_reader.feed(m_process->readAllStandardOutput())) {
        handle(message);
        if (!m_process)
            return;
    }
    if (const int refused = m_reader.takeRefused())
        commonPrint().log(u"聊天视图的消息被拒绝: %1"_s.arg(refused));
}

void ChatWebView::handle(const Json& message)
{
    if (!m_model)
        return;
    const std::string type = message["type"].get<std::string>();
    const QUrl url(chat::stringOf(message, "url"));
    if (type == "url") {
        m_model->setFrameUrl(url);
    } else if (type == "loaded") {
        const QString setup = m_model->loadStopped(url);
        if (!setup.isEmpty())
            send({{"type", "run"}, {"url", toStd(url.toString(QUrl::FullyEncoded))}, {"script", toStd(m_model->bridgeScript() + setup)}});
    } else if (type == "failed") {
        // The web engine's own text is for the log; the user reads the catalog's.
        commonPrint().log(u"聊天页面加载失败: "_s + chat::stringOf(message, "error"));
        m_model->loadFailed(appLocalizations().chatPageLoadFailed());
    } else if (type == "refused") {
        (void)m_model->navigationAllowed(url); // logs the refusal the view made
    } else if (type == "window") {
        m_model->openWindow(url);
    } else if (type == "call") {
        const auto id = message.find("id");
        if (id == message.end() || !id->is_number_integer())
            return;
        const auto arguments = message.find("arguments");
        QVariant answer;
        if (auto* bridge = qobject_cast<ChatBridge*>(m_model->bridge()))
            answer = bridge->call(chat::stringOf(message, "name"), arguments == message.end() ? QVariantList() : variantsOf(*arguments));
        send({{"type", "answer"}, {"id", *id}, {"answer", jsonOf(answer)}});
    }
}

void ChatWebView::ended(const QString& why, const QString& detail)
{
    commonPrint().log(detail);
    QProcess* process = std::exchange(m_process, nullptr);
    disconnect(process, nullptr, this, nullptr);
    process->deleteLater();
    emit processChanged();
    if (m_model)
        m_model->loadFailed(why);
}

} // namespace orv
