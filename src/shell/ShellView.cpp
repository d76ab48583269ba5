#include "shell/ShellView.h"

#include "app/GlobalState.h"
#include "screens/client/home/HomeModel.h"
#include "shell/MessageManager.h"
#include "shell/Window.h"
#include "widgets/SnackBarMessenger.h"
#include "widgets/Theme.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

namespace orv {

using namespace Qt::StringLiterals;

ShellView::ShellView(Window& window, MessageManagerState& messages, HomeTracker& homes, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_messages(messages)
    , m_homes(homes)
{
    HomeTracker* tracker = &m_homes;
    // The page view moves when the controller moves it, with the animation it asks for.
    tracker->setPageDriven(true);
    connect(tracker, &HomeTracker::added, this, &ShellView::follow);
    for (HomeModel* model : tracker->models())
        follow(model);
}

ShellView::~ShellView()
{
    m_homes.setPageDriven(false);
}

void ShellView::follow(HomeModel* model)
{
    // The toasts keep clear of the bar or rail as last measured; the offset stays when the
    // home screen goes.
    auto apply = [this, model] {
        if (model->safeMessageOffset() != QPointF())
            m_messages.setSafeOffset(model->safeMessageOffset());
    };
    connect(model, &HomeModel::safeMessageOffsetChanged, this, apply);
    apply();
}

namespace {
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}
} // namespace

QQuickItem* ShellView::navigator() const
{
    if (m_navigator)
        return m_navigator;
    QQuickWindow* window = m_window.window();
    if (!window)
        return nullptr;
    m_navigator = findItem(window->contentItem(), u"navigator"_s);
    return m_navigator;
}

bool ShellView::isMounted() const
{
    // The controller's context is the root navigator's: mounted while the window has it.
    return navigator() != nullptr;
}

bool ShellView::canPop() const
{
    QQuickItem* nav = navigator();
    if (!nav)
        return false;
    bool can = false;
    QMetaObject::invokeMethod(nav, "canPopRoute", Q_RETURN_ARG(bool, can));
    return can;
}

void ShellView::popToFirst()
{
    if (QQuickItem* nav = navigator())
        QMetaObject::invokeMethod(nav, "popToFirst");
}

void ShellView::showSnackBar(const QString& text, Millis duration)
{
    SnackBarMessenger::instance()->show(text, SnackBarMessenger::Plain, duration);
}

bool ShellView::hasPageController() const
{
    return !m_homes.models().isEmpty();
}

void ShellView::animateToPage(int index)
{
    for (HomeModel* model : m_homes.models())
        model->showPage(index, true);
}

void ShellView::jumpToPage(int index)
{
    for (HomeModel* model : m_homes.models())
        model->showPage(index, false);
}

void ShellView::addPostFrameCallback(std::function<void()> fn)
{
    QQuickWindow* window = m_window.window();
    if (!window || !window->isExposed()) {
        // No frame will come: the next turn of the event loop stands in for it.
        QTimer::singleShot(0, this, std::move(fn));
        return;
    }
    struct Pending {
        std::function<void()> fn;
        QMetaObject::Connection frame;
        QMetaObject::Connection hidden;
        bool done = false;
    };
    auto pending = std::make_shared<Pending>();
    pending->fn = std::move(fn);
    // Runs once: frames queued before the disconnect still arrive.
    auto run = [pending] {
        if (pending->done)
            return;
        pending->done = true;
        QObject::disconnect(pending->frame);
        QObject::disconnect(pending->hidden);
        pending->fn();
    };
    pending->frame = connect(window, &QQuickWindow::frameSwapped, this, run, Qt::QueuedConnection);
    // A window hidden before its frame draws none: the callback runs all the same.
    pending->hidden = connect(window, &QWindow::visibilityChanged, this, [run](QWindow::Visibility visibility) {
        if (visibility == QWindow::Hidden)
            run();
    });
    window->requestUpdate();
}

QString ShellView::primaryColorName() const
{
    // The scheme being moved to, not a colour half-way through the theme's animation.
    return toQColor(Theme::instance()->target().primary).name(QColor::HexRgb);
}

} // namespace orv
