#pragma once

// Whether the signed-in account has a usable plan, as the last subscription import found it.
// Written only by the import on entering the home screen; the start button and the proxy
// selector read it. It lives for the whole process and keeps its value when the home is left.

#include "app/StateContainer.h"

#include <QString>

#include <optional>

namespace orv {

struct SubscriptionStatus {
    bool isValid = true;
    // What to tell the user while isValid is false; none while valid.
    std::optional<QString> message;

    bool operator==(const SubscriptionStatus&) const = default;
};

class SubscriptionStatusProvider : public StateContainer<SubscriptionStatus> {
public:
    SubscriptionStatusProvider()
        : StateContainer<SubscriptionStatus>(QStringLiteral("subscriptionStatusProvider"),
                                             [] { return SubscriptionStatus{}; }, {})
    {
    }
};

// The process-wide status, created valid with no message.
inline SubscriptionStatusProvider& subscriptionStatusProvider()
{
    static SubscriptionStatusProvider instance;
    return instance;
}

} // namespace orv
