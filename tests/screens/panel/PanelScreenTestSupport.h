#pragma once

// Shared pieces of the sign-in, import and subscription-card tests: recorders for the
// controller-facing ports, a subscription downloader over real HTTP, a small document check,
// and a raw GET against the demo panel.

#include "services/PanelTestSupport.h"

#include "model/ProfileServices.h"
#include "screens/panel/login/LoginPorts.h"
#include "screens/panel/subscription/SubscriptionCardPorts.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <stdexcept>

namespace orv::test {

// A GET of the demo panel's raw reply body.
inline QByteArray rawGet(const QString& url)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// The demo panel's remote configuration with its host list replaced.
inline Json remoteConfigWithHosts(DemoPanelProcess& panel, const Json& hosts)
{
    const QByteArray raw = rawGet(panel.base() + QStringLiteral("/ConFigOss.json"));
    Json config = Json::parse(raw.constBegin(), raw.constEnd());
    config["hosts"] = hosts;
    return config;
}

class RecordingLoginPorts final : public LoginPorts {
public:
    std::optional<QVariantMap> update;
    bool updateThrows = false;
    int updateChecks = 0;
    int trayUpdates = 0;
    QList<QVariantMap> dialogs;

    QCoro::Task<std::optional<QVariantMap>> checkForUpdate() override
    {
        ++updateChecks;
        if (updateThrows)
            throw std::runtime_error("manifest unreachable");
        co_return update;
    }
    void updateTray() override { ++trayUpdates; }
    void checkUpdateResultHandle(const QVariantMap& data, bool handleError) override
    {
        if (!handleError)
            dialogs.append(data);
    }
};

class RecordingCardPorts final : public SubscriptionCardPorts {
public:
    QList<NavigationItem> items = orv::navigationItems(false);
    QList<int> pages;
    QList<NavigationItem> navigationItems() override { return items; }
    void toPage(int index) override { pages.append(index); }
};

// Subscription downloads over HTTP.
class HttpDownloader final : public SubscriptionDownloader {
public:
    QCoro::Task<DownloadResponse> getFileResponseForUrl(const QString& urlArgument) override
    {
        const QString url = urlArgument;
        QNetworkReply* reply = m_manager.get(QNetworkRequest(QUrl(url)));
        co_await reply;
        DownloadResponse response;
        response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        for (const auto& pair : reply->rawHeaderPairs())
            response.headers.append(pair);
        response.body = reply->readAll();
        const auto error = reply->error();
        const QString text = reply->errorString();
        reply->deleteLater();
        if (error != QNetworkReply::NoError && response.statusCode == 0)
            throw ProfileError(text);
        if (response.statusCode != 200)
            throw ProfileError(QStringLiteral("HTTP %1").arg(response.statusCode));
        co_return response;
    }

private:
    QNetworkAccessManager m_manager;
};

// Accepts documents that carry proxy groups, as the core does for a usable profile.
class GroupsValidator final : public ConfigValidator {
public:
    int checks = 0;
    QCoro::Task<QString> validateConfig(const QString& textArgument) override
    {
        const QString text = textArgument;
        ++checks;
        co_return text.contains(QStringLiteral("proxy-groups:")) ? QString() : QStringLiteral("invalid profile");
    }
};

class FolderPaths final : public ProfilePaths {
public:
    explicit FolderPaths(QString root) : m_root(std::move(root)) {}
    QCoro::Task<QString> getProfilePath(const QString& idArgument) override
    {
        const QString id = idArgument;
        if (!isValidProfileId(id))
            throw ProfileError(QStringLiteral("bad id"));
        QDir().mkpath(m_root + QStringLiteral("/profiles"));
        co_return m_root + QStringLiteral("/profiles/") + id + QStringLiteral(".yaml");
    }

private:
    QString m_root;
};

// Moves a manual clock on in one-second steps whenever it has a timer pending, so the waits
// between download attempts take no real time.
class ClockPump {
public:
    explicit ClockPump(ManualTimerSource& clock)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [&clock] {
            if (clock.pendingCount() > 0)
                clock.advance(Millis(1000));
        });
        m_timer.start(5);
    }

private:
    QTimer m_timer;
};

} // namespace orv::test
