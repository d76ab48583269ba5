/*
 * Hands a call straight to the channel's handler on the caller's stack, and creates channels on
 * first lookup by name.
 */
#include "bridge/MethodChannel.h"

namespace orv {

MethodReply MethodChannel::invokeMethod(const QString& method, const QVariant& arguments) const
{
    if (!m_handler)
        return MethodReply::notImplemented();
    return m_handler(MethodCall{method, arguments});
}

Messenger& Messenger::instance()
{
    static Messenger messenger;
    return messenger;
}

MethodChannel& Messenger::channel(const QString& name)
{
    auto it = m_channels.find(name);
    // The channel lives on the heap, so references handed out survive a rehash.
    if (it == m_channels.end())
        it = m_channels.insert(name, std::make_shared<MethodChannel>(name));
    return **it;
}

} // namespace orv
