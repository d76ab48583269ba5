#pragma once

// The controller's view of the window: the root navigator, the toast layer, the home page view,
// the window's frames and the theme's primary colour. It also keeps the toast layer clear of
// the home screen's bar or rail.

#include "app/ControllerPorts.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>

namespace orv {

class HomeModel;
class HomeTracker;
class MessageManagerState;
class Window;

class ShellView final : public QObject, public ControllerView {
    Q_OBJECT
public:
    // Snack bars go to the window's messenger.
    // `messages`: the toasts that keep clear of the bar or rail; it outlives the view.
    // `homes`: the home screens whose page view and rail it follows.
    ShellView(Window& window, MessageManagerState& messages, HomeTracker& homes, QObject* parent = nullptr);
    ~ShellView() override;
    ShellView(const ShellView&) = delete;
    ShellView& operator=(const ShellView&) = delete;

    bool isMounted() const override;
    bool canPop() const override;
    void popToFirst() override;
    void showSnackBar(const QString& text, Millis duration) override;
    bool hasPageController() const override;
    void animateToPage(int index) override;
    void jumpToPage(int index) override;
    void addPostFrameCallback(std::function<void()> fn) override;
    QString primaryColorName() const override;

private:
    QQuickItem* navigator() const;
    void follow(HomeModel* model);

    Window& m_window;
    MessageManagerState& m_messages;
    HomeTracker& m_homes;
    mutable QPointer<QQuickItem> m_navigator;
};

} // namespace orv
