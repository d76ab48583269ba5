/*
 * Learns where the panel lives and picks a host. Sources are split into URLs and DNS names; every
 * reply passes through _decodeConfigData and readRecord, so a bad source yields nothing instead of
 * stopping the others. fetchConfig stores the winning record in cachedRemoteConfig,
 * findAvailableHost probes the hosts in that record and stores selectedApiHost, and
 * checkAvailability runs both and turns the outcome into availabilityErrorCode. InitService starts
 * this after a delay. Tasks begin running when called, so filling a vector with them runs the
 * requests side by side.
 */
#include "services/ConfigService.h"

#include "model/CommonPrint.h"
#include "model/Future.h"
#include "services/ApiService.h"
#include "services/Deployment.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <vector>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

// The match is case-sensitive, and whatever fails it is treated as a DNS name, never as an error.
bool isUrlEntry(const QString& entry)
{
    return entry.startsWith(u"http://") || entry.startsWith(u"https://");
}

// Turns a missing object, a non-object or a record that fromJson refuses into nothing, so callers
// can go on to the next source. Only the refusal is logged.
std::optional<RemoteConfig> readRecord(const std::optional<Json>& object)
{
    if (!object || !object->is_object())
        return std::nullopt;
    try {
        return RemoteConfig::fromJson(*object);
    } catch (const std::exception& e) {
        commonPrint().log(lcPanelHttp(), u"远程配置无效: "_s + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

} // namespace

ConfigService::ConfigService(ApiService& api) : ConfigService(api, Options{})
{
    // Set after the delegated constructor has run with empty lists; from here on sources() and
    // resolver() read the deployment and ignore those lists.
    m_deploymentSources = true;
}

ConfigService::ConfigService(ApiService& api, Options options) : m_api(api), m_options(std::move(options))
{
    HttpTimeouts timeouts = m_options.timeouts;
    // A clock given in the options is kept; otherwise the panel client's timers drive the limits,
    // which is one reason `api` must outlive this service.
    if (!timeouts.clock)
        timeouts.clock = &api.timers();
    m_client.setTimeouts(timeouts);
    m_client.setMaxBodySize(kMaxConfigSize);
    m_client.setDefaultHeaders({{"Content-Type", "application/json"},
                                {"Accept", "application/json"},
                                {"User-Agent", ApiService::userAgent().toUtf8()}});
}

// The deployment is read at each use: its file may be named after this service is built.
QList<QString> ConfigService::sources() const
{
    return m_deploymentSources ? deployment().configSources : m_options.sources;
}

QString ConfigService::resolver(qsizetype index) const
{
    // value() gives an empty string when the list is too short, and askResolver takes that as "no
    // such resolver".
    return (m_deploymentSources ? deployment().dohResolvers : m_options.resolvers).value(index);
}

QCoro::Task<RemoteConfig> ConfigService::fetchConfig()
{
    QList<QString> urls, names;
    const QList<QString> entries = sources();
    // Order is kept within each kind, but not across them: a name listed before a URL is still
    // asked only after every URL has failed.
    for (const auto& entry : entries)
        (isUrlEntry(entry) ? urls : names).append(entry);

    // All sources of a kind at once; the first in list order that gave a record wins.
    auto firstOf = [](std::vector<QCoro::Task<std::optional<RemoteConfig>>>& tasks) -> QCoro::Task<std::optional<RemoteConfig>> {
        std::optional<RemoteConfig> winner;
        // Every task is awaited even after a winner is known, so the wait is that of the slowest.
        // If the first source fails and the second and third both give a record, the second wins,
        // even when the third answered earlier.
        for (auto& task : tasks) {
            auto result = co_await task;
            if (!winner && result)
                winner = std::move(result);
        }
        co_return winner;
    };
    std::vector<QCoro::Task<std::optional<RemoteConfig>>> tasks;
    for (const auto& url : urls)
        tasks.push_back(_fetchFromUrl(url));
    QCoro::Task<std::optional<RemoteConfig>> fetchingUrls = firstOf(tasks);
    std::optional<RemoteConfig> record = co_await fetchingUrls;
    if (!record && !names.isEmpty()) {
        // firstOf awaits whatever the vector holds, so the finished URL tasks must go before the
        // name lookups are added.
        tasks.clear();
        for (const auto& name : names)
            tasks.push_back(_fetchFromDnsTxtRecord(name));
        QCoro::Task<std::optional<RemoteConfig>> resolvingNames = firstOf(tasks);
        record = co_await resolvingNames;
    }
    if (!record)
        throw PanelFailure(u"无法获取配置信息: 无法从所有配置地址和DNS TXT记录获取配置信息"_s);
    // Reached only with a record: a failed fetch throws above and leaves an earlier cached record
    // in place.
    cachedRemoteConfig = record;
    co_return *record;
}

QCoro::Task<std::optional<RemoteConfig>> ConfigService::_fetchFromUrl(const QString& entryArgument)
{
    // Copied before the first wait, because the caller's string may be gone when the coroutine
    // resumes. The other coroutines here copy their reference arguments for the same reason.
    const QString entry = entryArgument;
    if (!isUrlEntry(entry)) {
        QCoro::Task<std::optional<RemoteConfig>> resolving = _fetchFromDnsTxtRecord(entry);
        co_return co_await resolving;
    }
    std::optional<HttpResponse> response;
    try {
        const HttpRequest request{.path = entry, .acceptAllStatuses = true, .plainText = true};
        QCoro::Task<HttpResponse> fetching = m_client.fetch(request);
        response = co_await fetching;
    } catch (const std::exception& e) {
        commonPrint().log(lcPanelHttp(),
            u"配置地址不可用: "_s + CommonPrint::redactUrl(entry) + u" "_s + QString::fromUtf8(e.what()));
    }
    // The response is empty when the fetch threw; any status but 200 counts as no record too.
    if (!response || response->status != 200)
        co_return std::nullopt;
    co_return readRecord(_decodeConfigData(response->data));
}

QCoro::Task<std::optional<RemoteConfig>> ConfigService::_fetchFromDnsTxtRecord(const QString& nameArgument)
{
    QString name = nameArgument;
    static const QRegularExpression scheme(u"^(http(s)?:\\/\\/)"_s);
    // Strips a leading scheme, so a caller may pass either form and the resolvers are asked for
    // the bare name.
    name.replace(scheme, QString());
    QCoro::Task<std::optional<RemoteConfig>> askingAli = _fetchFromAliDnsTxtRecord(name);
    // The second resolver is asked only when the first gave no usable record, whether it failed to
    // answer or answered with something that did not decode.
    if (auto record = co_await askingAli)
        co_return record;
    QCoro::Task<std::optional<RemoteConfig>> askingGoogle = _fetchFromGoogleDnsTxtRecord(name);
    co_return co_await askingGoogle;
}

QCoro::Task<std::optional<RemoteConfig>> ConfigService::_fetchFromAliDnsTxtRecord(const QString& nameArgument)
{
    const QString name = nameArgument;
    const QString base = resolver(0);
    QCoro::Task<std::optional<RemoteConfig>> asking = askResolver(base, name);
    co_return co_await asking;
}

QCoro::Task<std::optional<RemoteConfig>> ConfigService::_fetchFromGoogleDnsTxtRecord(const QString& nameArgument)
{
    const QString name = nameArgument;
    const QString base = resolver(1);
    QCoro::Task<std::optional<RemoteConfig>> asking = askResolver(base, name);
    co_return co_await asking;
}

QCoro::Task<std::optional<RemoteConfig>> ConfigService::askResolver(const QString& baseArgument, const QString& nameArgument)
{
    const QString base = baseArgument;
    const QString name = nameArgument;
    if (base.isEmpty())
        co_return std::nullopt;
    std::optional<HttpResponse> response;
    try {
        const HttpRequest request{.path = base + u"/resolve?name="_s + name + u"&type=TXT"_s, .acceptAllStatuses = true};
        QCoro::Task<HttpResponse> fetching = m_client.fetch(request);
        response = co_await fetching;
    } catch (const std::exception& e) {
        commonPrint().log(lcPanelHttp(), u"DNS 解析失败: "_s + QString::fromUtf8(e.what()));
    }
    if (!response || response->status != 200)
        co_return std::nullopt;
    // The body may come as parsed JSON or as text; text is parsed here, and what is still no
    // object is dropped.
    Json body = response->data;
    if (body.is_string())
        body = tryParseJson(body.get<std::string>());
    if (!body.is_object())
        co_return std::nullopt;
    // Status is the DNS response code, where 0 means no error. A missing or non-integer one is
    // treated as a failure.
    const auto status = body.find("Status");
    if (status == body.end() || !status->is_number_integer() || status->get<qint64>() != 0)
        co_return std::nullopt;
    co_return _processDnsTxtResponse(body);
}

std::optional<RemoteConfig> ConfigService::_processDnsTxtResponse(const Json& reply)
{
    if (!reply.is_object())
        return std::nullopt;
    const auto answers = reply.find("Answer");
    if (answers == reply.end() || !answers->is_array() || answers->empty())
        return std::nullopt;
    std::string collected;
    // A long TXT value comes in quoted pieces, possibly over several answers, and is joined in
    // reply order: `"eyJh" "Ijox"` followed by `"fQ=="` becomes eyJhIjoxfQ==, which decodes to
    // {"a":1}. Since quotes and spaces are dropped, plain JSON would not survive this step; the
    // record has to be Base64.
    for (const auto& answer : *answers) {
        if (!answer.is_object())
            return std::nullopt;
        const auto type = answer.find("type");
        // 16 is the TXT type. Other answers, such as a CNAME on the way to the record, are
        // skipped, while a TXT answer without string data rejects the whole reply, as the joined
        // text would have a gap.
        if (type == answer.end() || !type->is_number_integer() || type->get<qint64>() != 16)
            continue;
        const auto data = answer.find("data");
        if (data == answer.end() || !data->is_string())
            return std::nullopt;
        for (const char c : data->get<std::string>())
            if (c != '"' && c != ' ')
                collected += c;
    }
    if (collected.empty())
        return std::nullopt;
    return readRecord(_decodeConfigData(Json(collected)));
}

std::optional<Json> ConfigService::_decodeConfigData(const Json& data)
{
    try {
        // An already parsed object is dumped to text; its braces are not Base64, so it falls
        // through to the object check below.
        const std::string working = data.is_string() ? data.get<std::string>() : data.dump();
        const QByteArray text = QByteArray::fromStdString(working).trimmed();
        JsonRefusal why;
        if (auto bytes = decodeBase64Strict(text)) {
            if (auto utf8 = decodeUtf8Strict(*bytes)) {
                Json parsed = tryParseJson(utf8->toStdString(), &why);
                if (parsed.is_object())
                    return parsed;
            }
        }
        if (data.is_object())
            return data;
        // When the Base64 content was refused for its depth, that reason is kept for the log, and
        // this second parse must not overwrite it. Other refusals end quietly as nothing.
        Json parsed = tryParseJson(working, why.tooDeep ? nullptr : &why);
        if (parsed.is_object())
            return parsed;
        if (why.tooDeep)
            commonPrint().log(u"远程配置无效: "_s + QString::fromStdString(why.text));
    } catch (...) {
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> ConfigService::_checkHost(const QString& hostArgument)
{
    const QString host = hostArgument;
    // An empty host finishes without a request; findAvailableHost uses this for hosts it skips.
    if (host.isEmpty())
        co_return std::nullopt;
    try {
        const HttpRequest request{.path = host + u"/api/v1/guest/comm/config"_s, .acceptAllStatuses = true};
        QCoro::Task<HttpResponse> checking = m_client.fetch(request);
        const auto response = co_await checking;
        if (response.status == 200)
            co_return host;
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ConfigService::findAvailableHost()
{
    if (!cachedRemoteConfig) {
        // The exception is dropped because the cache tells the outcome: still empty means there
        // are no hosts to try.
        try {
            QCoro::Task<RemoteConfig> fetching = fetchConfig();
            co_await fetching;
        } catch (...) {
        }
        if (!cachedRemoteConfig)
            co_return std::nullopt;
    }
    const QList<QString> hosts = cachedRemoteConfig->hosts;
    std::vector<QCoro::Task<std::optional<QString>>> probes;
    for (const auto& host : hosts) {
        // The sign-in token travels to the selected host: only over https, or to this machine.
        if (!host.isEmpty() && !isSecureOrLoopback(QUrl(host))) {
            commonPrint().log(lcPanelHttp(), u"跳过不安全的面板地址: "_s + CommonPrint::redactUrl(host));
            probes.push_back(_checkHost(QString()));
            continue;
        }
        probes.push_back(_checkHost(host));
    }
    std::optional<QString> winner;
    // The list order decides, not the speed of the answer, and all probes are awaited, so one
    // silent host can hold up the result until its time limit.
    for (auto& probe : probes) {
        auto result = co_await probe;
        if (!winner && result)
            winner = std::move(result);
    }
    if (!winner)
        co_return std::nullopt;
    // Stored before _updateBaseUrl, since the panel client reads the selected host from here. When
    // no host answers, an earlier selection stays.
    selectedApiHost = winner;
    m_api._updateBaseUrl();
    co_return winner;
}

QCoro::Task<bool> ConfigService::checkAvailability()
{
    try {
        try {
            // The returned record is not needed: fetchConfig has put it in the cache, where
            // findAvailableHost finds it without a second fetch.
            QCoro::Task<RemoteConfig> fetching = fetchConfig();
            co_await fetching;
        } catch (const PanelFailure&) {
            availabilityErrorCode = u"CONFIG_ERROR"_s;
            co_return false;
        }
        QCoro::Task<std::optional<QString>> finding = findAvailableHost();
        const auto host = co_await finding;
        if (!host) {
            availabilityErrorCode = u"API_HOST_ERROR"_s;
            co_return false;
        }
        availabilityErrorCode.reset();
        co_return true;
    } catch (...) {
    }
    // Only an exception other than the fetch's PanelFailure leads here.
    availabilityErrorCode = u"UNKNOWN_ERROR"_s;
    co_return false;
}

// Both references are used after the one-second wait, so the service and the timers must outlive
// the task.
QCoro::Task<> InitService::initApp(ConfigService& service, TimerSource& timers) const
{
    try {
        Completer<bool> waited;
        // The callback holds its own copy of the completer, which turns the timer into something
        // the coroutine can await.
        timers.start(Millis(1000), [waited] { waited.complete(true); });
        Future<bool> waiting = waited.future();
        co_await waiting;
        QCoro::Task<bool> checking = service.checkAvailability();
        if (!co_await checking)
            commonPrint().log(lcPanelHttp(), u"警告: 无法获取有效的API配置"_s);
    } catch (const std::exception& e) {
        commonPrint().log(lcPanelHttp(), u"应用初始化失败: "_s + QString::fromUtf8(e.what()));
    }
}

} // namespace orv
