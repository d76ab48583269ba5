/*
 * Turns the user and subscription into the text and scripts the chat page works with. Subscription
 * values are formatted into a session object, which a ChatUser carries along with its name, e-mail
 * and website id. One shared builder turns that user into JSON, both for the upload answer and for
 * the setup script. The setup script calls the application through the bridge script, so the
 * bridge has to run first in the same page.
 */
#include "screens/panel/chat/ChatRules.h"

#include "l10n/AppLocalizations.h"
#include "model/RecordCodec.h"
#include "screens/panel/profile/ProfileRules.h"

#include <QDateTime>

namespace orv::chat {

using namespace Qt::StringLiterals;
using detail::toStd;

QString platformName()
{
#if defined(Q_OS_MACOS)
    return u"macOS"_s;
#elif defined(Q_OS_WIN)
    return u"Windows"_s;
#elif defined(Q_OS_LINUX)
    return u"Linux"_s;
#else
    return QSysInfo::productType();
#endif
}

QString formatExpiredAt(std::optional<qint64> expiredAt)
{
    if (!expiredAt)
        return AppLocalizations().noExpired();
    // The day depends on the machine's time zone: 1700000000 is 2023-11-14 in UTC but 2023-11-15
    // at UTC+8.
    return QDateTime::fromSecsSinceEpoch(*expiredAt).toLocalTime().toString(u"yyyy-MM-dd"_s);
}

QString formatTraffic(qint64 bytes)
{
    return profile::gigabytes(bytes);
}

Json sessionData(const std::optional<SubscribeInfo>& subscribeInfo)
{
    Json data = Json::object();
    data["platform"] = toStd(platformName());
    if (subscribeInfo) {
        data["plan_name"] = toStd(subscribeInfo->plan.name);
        data["expired_at"] = toStd(formatExpiredAt(subscribeInfo->expired_at));
        data["transfer_enable"] = toStd(formatTraffic(subscribeInfo->transfer_enable));
        // Usage is the sum of both counters and is not capped, so it can exceed transfer_enable.
        data["used_traffic"] = toStd(formatTraffic(subscribeInfo->u + subscribeInfo->d));
    }
    return data;
}

namespace {
// The setup script reads these keys by name, so a key renamed here must be renamed there too.
// Empty name and e-mail stay in the object as empty strings, which the script treats as false and
// does not push.
Json userData(const ChatUser& user)
{
    return Json{{"webid", toStd(user.websiteId)},
                {"name", toStd(user.nickname)},
                {"email", toStd(user.email)},
                {"session_data", user.sessionData}};
}
} // namespace

QString uploadInfo(const ChatUser& user)
{
    return QString::fromStdString(userData(user).dump());
}

QString scriptLiteral(const Json& value)
{
    // ensure_ascii escapes U+2028 and U+2029 with everything else above ASCII; the control
    // characters are escaped by JSON itself.
    return QString::fromStdString(value.dump(-1, ' ', true, Json::error_handler_t::replace));
}

namespace {
// Promise chains rather than async functions: the same steps, and every engine in use runs them.
constexpr auto kSetup = R"JS(
window.CRISP_RUNTIME_CONFIG = { lock_maximized: true, cross_origin_cookies: true };
function setupCrisp(data, loader) {
    return Promise.resolve().then(function () {
        window.$crisp = [];
        window.CRISP_WEBSITE_ID = data.webid;
        return new Promise(function (resolve, reject) {
            var script = document.createElement("script");
            script.src = loader;
            script.async = true;
            script.addEventListener("load", function () { resolve(); });
            // A loader that cannot be fetched ends the setup instead of leaving it waiting.
            script.addEventListener("error", function () { reject(new Error("the chat loader did not load")); });
            document.head.appendChild(script);
        });
    }).then(function () {
        if (data.email)
            window.$crisp.push(["set", "user:email", [data.email]]);
        if (data.name)
            window.$crisp.push(["set", "user:nickname", [data.name]]);
        if (data.session_data)
            window.$crisp.push(["set", "session:data", [Object.keys(data.session_data).map(function (key) {
                return [key, data.session_data[key]];
            })]]);
        window.$crisp.push(["on", "message:received", function (message) {
            if (message && message.content)
                window.orvaneChat.callHandler("onAgentMessage", message.content);
        }]);
        return window.orvaneChat.callHandler("onLoad");
    }).then(function () {
        return true;
    }, function (error) {
        console.error("Crisp initialization error:", error);
        return false;
    });
}
(function (setup) {
    return setupCrisp(setup.data, setup.loader).then(function (done) {
        if (!done)
            throw new Error("Crisp initialization failed");
    }).catch(function (error) {
        console.error("Crisp setup error:", error);
        throw error;
    });
})()JS";

// Each call gets the next id, starting at 1, and its resolver is stored before relay.call, so even
// an immediate answer finds it. callHandler("onAgentMessage", text) sends call(1,
// "onAgentMessage", [text]), and answered(1, answer) resolves that promise. The entry is deleted
// first, so a repeated answer is ignored. Calls made before the channel connects wait on the chat
// promise. The guard at the top keeps a second run from replacing a bridge that still has calls
// waiting.
constexpr auto kBridge = R"JS(
(function () {
    if (window.orvaneChat || typeof qt === "undefined" || !qt.webChannelTransport)
        return;
    var waiting = Object.create(null);
    var next = 0;
    var chat = new Promise(function (resolve) {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            var relay = channel.objects.chat;
            relay.answered.connect(function (id, answer) {
                var done = waiting[id];
                delete waiting[id];
                if (done)
                    done(answer);
            });
            resolve(relay);
        });
    });
    window.orvaneChat = {
        callHandler: function (name) {
            var args = Array.prototype.slice.call(arguments, 1);
            return chat.then(function (relay) {
                return new Promise(function (resolve) {
                    var id = ++next;
                    waiting[id] = resolve;
                    relay.call(id, name, args);
                });
            });
        }
    };
})();
)JS";
} // namespace

// The script's promise settles only after the loader has loaded and the "onLoad" handler has
// answered. A failure in either step is logged and thrown again, so the promise rejects.
QString setupScript(const ChatUser& user, const QUrl& loaderUrl)
{
    const Json setup{{"data", userData(user)}, {"loader", toStd(loaderUrl.toString(QUrl::FullyEncoded))}};
    // kSetup ends with the opening parenthesis of its function call, since the last one in its
    // source closes the raw string. The literal becomes the argument and the text added here
    // completes the call.
    return QString::fromUtf8(kSetup) + scriptLiteral(setup) + u");\n"_s;
}

QString bridgeScript()
{
    // The text ends with a semicolon and a line break, so the setup script can be appended
    // directly.
    return QString::fromUtf8(kBridge);
}

} // namespace orv::chat
