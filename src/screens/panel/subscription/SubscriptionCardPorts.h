#pragma once

// What the dashboard's subscription card needs of the home screen: its navigation items and
// AppController.toPage. The application hands the real controller in the pages' context; tests
// hand recorders.

#include "model/ViewState.h"

#include <QList>

namespace orv {

class SubscriptionCardPorts {
public:
    virtual ~SubscriptionCardPorts() = default;
    // homeStateProvider's navigation items.
    virtual QList<NavigationItem> navigationItems() = 0;
    virtual void toPage(int index) = 0;
};

} // namespace orv
