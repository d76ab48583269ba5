#pragma once

// The demo panel as a real process on a free loopback port, its control endpoints, and a
// driver that runs a coroutine to its end on the event loop (advancing a manual clock when
// the code under test waits on it).

#include "support/BuildPath.h"
#include "support/TestTime.h"
#include "model/Json.h"
#include "model/TimerSource.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/ScreenSupport.h"

#include <QCoroTask>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>

namespace orv::test {

class DemoPanelProcess {
public:
    explicit DemoPanelProcess(const QStringList& extraArguments = {})
    {
        m_process.setProgram(orv::buildPath(ORV_BIN_DIR "/demo-panel"));
        m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + extraArguments);
        m_process.start();
        if (!m_process.waitForStarted(orv::test::scaled(5000)))
            return;
        QByteArray out;
        while (!out.contains('\n') && m_process.waitForReadyRead(orv::test::scaled(5000)))
            out += m_process.readAllStandardOutput();
        const auto at = out.indexOf("127.0.0.1:");
        if (at >= 0)
            m_port = out.mid(at + 10).split('\n').first().trimmed().toInt();
    }
    ~DemoPanelProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(orv::test::scaled(3000))) {
            m_process.kill();
            m_process.waitForFinished(orv::test::scaled(3000));
        }
    }
    int port() const { return m_port; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    Json control(const QByteArray& method, const QString& path, const Json& body = Json())
    {
        QNetworkRequest request(QUrl(base() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const std::string text = body.is_null() ? std::string() : body.dump();
        QNetworkReply* reply = m_manager.sendCustomRequest(request, method, QByteArray::fromStdString(text));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray raw = reply->readAll();
        reply->deleteLater();
        const Json parsed = Json::parse(raw.constBegin(), raw.constEnd(), nullptr, false);
        return parsed.is_object() ? parsed.value("data", Json()) : Json();
    }
    void fault(const Json& rule) { control("POST", QStringLiteral("/__control/fault"), rule); }
    void reset(bool state = false)
    {
        control("POST", state ? QStringLiteral("/__control/reset?state=1") : QStringLiteral("/__control/reset"));
    }
    // The requests received so far, oldest first.
    Json requests() { return control("GET", QStringLiteral("/__control/log")); }
    Json requestsTo(const std::string& path)
    {
        Json out = Json::array();
        for (const auto& entry : requests())
            if (entry["path"] == path)
                out.push_back(entry);
        return out;
    }

private:
    QProcess m_process;
    QNetworkAccessManager m_manager;
    int m_port = 0;
};

// Points `api` at `host` as the sign-in page's check leaves it: `config` has selected the host and
// the client follows it. `config` outlives the client's calls.
inline void selectHost(orv::ApiService& api, orv::ConfigService& config, const QString& host)
{
    api.setConfig(&config);
    config.selectedApiHost = host;
    api._updateBaseUrl();
}

template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    // The failure's text ("" when it succeeded).
    QString errorText() const { return panel::failureText(error); }
};

// Runs the task to its end; with a manual clock, moves it on in one-second steps whenever a
// timer of it is pending, so waits take no real time.
template <class T>
Outcome<T> run(QCoro::Task<T> task, ManualTimerSource* clock = nullptr, orv::test::ScaledLimit limitMs = 60'000)
{
    Outcome<T> outcome;
    bool done = false;
    auto driver = [](QCoro::Task<T>& t, Outcome<T>& o, bool& finished) -> QCoro::Task<> {
        try {
            o.value = co_await t;
        } catch (...) {
            o.error = std::current_exception();
        }
        finished = true;
    };
    auto running = driver(task, outcome, done);
    const bool finished = QTest::qWaitFor(
        [&] {
            if (clock && !done && clock->pendingCount() > 0)
                clock->advance(Millis(1000));
            return done;
        },
        limitMs);
    // The coroutine still refers to this frame: a task that never ends cannot be left behind.
    if (!finished)
        qFatal("a task under test did not finish");
    return outcome;
}

struct Done {};

// The task stays with the caller, whose full expression outlives it.
inline QCoro::Task<Done> asDone(QCoro::Task<>&& task)
{
    co_await task;
    co_return Done{};
}

} // namespace orv::test
