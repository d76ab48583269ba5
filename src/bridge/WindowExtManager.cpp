/*
 * Passes two host events on to registered listeners. The constructor sets handle() as the
 * channel's handler, and the destructor puts an empty one in its place because the lambda captures
 * this. Listeners are kept as bare pointers, so a listener has to be removed before it is
 * destroyed.
 */
#include "bridge/WindowExtManager.h"

namespace orv {

WindowExtManager::WindowExtManager(MethodChannel& channel) : m_channel(channel)
{
    m_channel.setMethodCallHandler([this](const MethodCall& call) { return handle(call); });
}

WindowExtManager::~WindowExtManager()
{
    m_channel.setMethodCallHandler({});
}

WindowExtManager& WindowExtManager::instance()
{
    static WindowExtManager manager(messenger().channel(kChannel));
    return manager;
}

void WindowExtManager::addListener(WindowExtListener* listener)
{
    if (listener && !m_listeners.contains(listener))
        m_listeners.append(listener);
}

void WindowExtManager::removeListener(WindowExtListener* listener)
{
    m_listeners.removeAll(listener);
}

MethodReply WindowExtManager::handle(const MethodCall& call)
{
    // A listener may remove itself while it is told; the others still hear the event.
    const QList<WindowExtListener*> listeners = m_listeners;
    if (call.method == kTaskbarCreated) {
        // The live list is checked again before the call, because an earlier listener may have
        // removed and deleted this one.
        for (WindowExtListener* l : listeners)
            if (m_listeners.contains(l))
                l->onTaskbarCreated();
    } else if (call.method == kShouldTerminate) {
        for (WindowExtListener* l : listeners)
            if (m_listeners.contains(l))
                l->onShouldTerminate();
    } else {
        return MethodReply::notImplemented();
    }
    return MethodReply::success();
}

} // namespace orv
