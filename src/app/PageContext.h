#pragma once

// The services a page is built over, handed to it by whoever creates it: the composition for
// the product's pages, a test for its own. A page holds these pointers and owns none of them.

#include "services/HttpClient.h"

#include <QtGlobal>

#include <functional>

namespace orv {

class ApiService;
class ConfigService;
class DialogPresenter;
class ImportPorts;
class LoginPorts;
class PagePorts;
class PaymentSuccessNotifier;
class Preferences;
class SettingsPorts;
class StateProviders;
class SubscribeInfoNotifier;
class SubscriptionCardPorts;
class TimerSource;
class UserInfoNotifier;
struct ProfileServices;

struct PageContext {
    ApiService* api = nullptr;
    // The remote configuration and the choice of panel host (the sign-in page's check).
    ConfigService* config = nullptr;
    Preferences* preferences = nullptr;
    // The state containers the sign-in page's menus write.
    StateProviders* providers = nullptr;
    // Where the account and the subscription the panel sent are kept for every screen.
    SubscribeInfoNotifier* subscribeInfo = nullptr;
    UserInfoNotifier* userInfo = nullptr;
    // Tells the dashboard of a paid order or a redeemed gift card.
    PaymentSuccessNotifier* paymentSuccess = nullptr;
    PagePorts* ports = nullptr;
    DialogPresenter* dialogs = nullptr;
    TimerSource* timers = nullptr;
    // The sign-in page's update check and tray.
    LoginPorts* login = nullptr;
    // The home screen's navigation, for the subscription and account cards.
    SubscriptionCardPorts* home = nullptr;
    // The home screen's subscription import: the stored profiles and their operations; none:
    // the home screen imports nothing.
    ImportPorts* subscriptionImport = nullptr;
    // What the subscription import downloads, checks and stores a profile with.
    const ProfileServices* profileServices = nullptr;
    // The application's settings pages: the hot keys and the configuration push.
    SettingsPorts* settings = nullptr;
    // Now in milliseconds since the epoch.
    std::function<qint64()> nowMs;
    // The routing of the HTTP clients a page makes (the WebDAV backups); none: the application's
    // proxy factory.
    HttpClient::ProxyDecision httpProxy;
};

} // namespace orv
