// The update check of the panel client: fetch the manifest named by the remote configuration
// (or the deployment's own address) and normalise it, the macOS override included. The product
// is built for macOS, so the override read is "macos" on every build.
#include "services/ApiService.h"

#include "model/CommonPrint.h"
#include "services/ConfigService.h"
#include "services/Deployment.h"

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace orv {

namespace {

// One check passes through three coroutines: fetchUpdateManifest settles the address, downloads
// and parses, fetchAppUpdate keeps only the record, and checkAppUpdate turns any exception into an
// absent record. A manifest that parses to an object goes through
// _extractPlatformSpecificUpdateInfo, which yields a record that holds all four keys whatever the
// manifest lacks. The remote configuration is read from the ConfigService cache, so the attempt to
// fill that cache has to come before the address is chosen.
constexpr const char* kPlatformKey = "macos";

std::string toStd(const QString& s)
{
    return s.toStdString();
}

} // namespace

// Gives none for a non-object, a missing key, null or an exception. An empty string counts as
// present, so callers do not fall back for it.
std::optional<QString> ApiService::safeGetString(const Json& map, const char* key)
{
    try {
        if (!map.is_object())
            return std::nullopt;
        const auto it = map.find(key);
        if (it == map.end() || it->is_null())
            return std::nullopt;
        // Non-string values become their JSON text: 2 gives "2" and true gives "true".
        const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    } catch (...) {
        return std::nullopt;
    }
}

Json ApiService::_extractPlatformSpecificUpdateInfo(const Json& manifest)
{
    Json record = Json::object();
    try {
        const QString version = safeGetString(manifest, "version").value_or(u"1.0.0"_s);
        record["version"] = toStd(version);
        // Without a tag the version supplies it: "2.1.0" gives "v2.1.0".
        record["tag_name"] = toStd(safeGetString(manifest, "tag_name").value_or(u"v"_s + version));
        auto body = safeGetString(manifest, "body");
        // "changelog" is read only when "body" is missing or null; an empty "body" still wins.
        if (!body)
            body = safeGetString(manifest, "changelog");
        record["body"] = toStd(body.value_or(u"新版本发布"_s));
        const auto link = safeGetString(manifest, "download_url");
        record["download_url"] = link ? Json(toStd(*link)) : Json();

        try {
            const auto platforms = manifest.find("platforms");
            if (platforms != manifest.end() && platforms->is_object()) {
                const auto platform = platforms->find(kPlatformKey);
                if (platform != platforms->end() && platform->is_object()) {
                    const Json& o = *platform;
                    // A missing or null override link keeps the top-level one, so a platform entry
                    // cannot clear it.
                    if (const auto l = safeGetString(o, "download_url"))
                        record["download_url"] = toStd(*l);
                    auto notes = safeGetString(o, "body");
                    if (!notes)
                        notes = safeGetString(o, "changelog");
                    if (notes)
                        record["body"] = toStd(*notes);
                    const auto tag = safeGetString(o, "tag_name");
                    // An override version also replaces the tag, even one the top level set
                    // explicitly, so the two stay in step: "2.2.0" without its own tag gives
                    // "v2.2.0". An override tag alone leaves the version as it was.
                    if (const auto v = safeGetString(o, "version")) {
                        record["version"] = toStd(*v);
                        if (!tag)
                            record["tag_name"] = toStd(u"v"_s + *v);
                    }
                    if (tag)
                        record["tag_name"] = toStd(*tag);
                }
            }
        } catch (...) {
            // A broken override leaves the top-level values.
        }
    } catch (...) {
    }
    // These checks matter only when an exception cut the reading short; otherwise all four keys
    // are already set. The version comes first because the tag is built from it.
    if (!record.contains("version"))
        record["version"] = "1.0.0";
    if (!record.contains("tag_name"))
        record["tag_name"] = "v" + record["version"].get<std::string>();
    if (!record.contains("body"))
        record["body"] = "新版本发布";
    if (!record.contains("download_url"))
        record["download_url"] = nullptr;
    return record;
}

// None means either a failure or a null reply body; callers that must tell them apart use
// fetchUpdateManifest.
QCoro::Task<std::optional<Json>> ApiService::checkAppUpdate()
{
    std::optional<Json> record;
    try {
        QCoro::Task<std::optional<Json>> fetching = fetchAppUpdate();
        record = co_await fetching;
    } catch (...) {
        record.reset(); // already logged
    }
    co_return record;
}

QCoro::Task<std::optional<Json>> ApiService::fetchAppUpdate()
{
    QCoro::Task<UpdateManifest> fetching = fetchUpdateManifest();
    UpdateManifest manifest = co_await fetching;
    co_return std::move(manifest.record);
}

QCoro::Task<ApiService::UpdateManifest> ApiService::fetchUpdateManifest()
{
    ConfigService* config = m_options.config;
    // The awaited value is dropped, since the address is taken from the cache below. A failed
    // fetch is not fatal: with the cache still empty, the deployment address is used.
    if (config && !config->cachedRemoteConfig) {
        try {
            QCoro::Task<RemoteConfig> fetching = config->fetchConfig();
            co_await fetching;
        } catch (...) {
        }
    }
    const QString address = config && config->cachedRemoteConfig ? config->cachedRemoteConfig->UpdateUrl
                                                                 : deployment().updateManifestUrl;
    // The manifest address is absolute: it is never taken relative to the panel host.
    const QUrl url(address);
    // An address such as "example.com/u.json" parses without a host and stops here, before any
    // request. The log and the exception carry only the redacted form.
    if (url.host().isEmpty() || (url.scheme() != u"http" && url.scheme() != u"https")) {
        const QString failure = u"No host specified in URI "_s + CommonPrint::redactUrl(address);
        commonPrint().log(lcPanelHttp(), u"检查更新失败: "_s + failure);
        throw std::runtime_error(failure.toStdString());
    }
    std::optional<HttpResponse> response;
    try {
        HttpRequest request { .method = "GET", .path = address, .maxBodySize = kMaxManifestSize };
        request.setHeader("Accept", "application/json");
        QCoro::Task<HttpResponse> fetching = m_client.fetch(request);
        response = co_await fetching;
    } catch (const std::exception& e) {
        commonPrint().log(lcPanelHttp(), u"检查更新失败: "_s + QString::fromUtf8(e.what()));
        // Rethrows the original exception, so its type reaches the caller of fetchAppUpdate.
        throw;
    }
    const Json& body = response->data;
    // A null body gives no record but still counts as readable.
    if (body.is_null())
        co_return UpdateManifest{};

    Json manifest;
    JsonRefusal refusal { false, "not a JSON object" };
    if (body.is_object()) {
        manifest = body;
    } else {
        // A manifest delivered as a string is parsed from its text. Other values are dumped and
        // parsed again, so [1] comes back as an array and is refused below.
        const std::string text = body.is_string() ? body.get<std::string>() : body.dump();
        manifest = tryParseJson(text, &refusal);
    }
    // This outcome is returned, not thrown, so checkAppUpdate passes on the fallback record; only
    // the false flag marks it as unreadable.
    if (!manifest.is_object()) {
        Json fallback = Json::object();
        fallback["version"] = "1.0.0";
        fallback["tag_name"] = "v1.0.0";
        fallback["body"] = "无法解析更新信息，请检查网络连接或稍后重试";
        if (const auto version = body.is_object() ? safeGetString(body, "version") : std::nullopt) {
            fallback["version"] = toStd(*version);
            fallback["tag_name"] = toStd(u"v"_s + *version);
        }
        commonPrint().log(lcPanelHttp(), u"检查更新失败: the update manifest is "_s + QString::fromStdString(refusal.text));
        co_return UpdateManifest{std::move(fallback), false};
    }
    co_return UpdateManifest{_extractPlatformSpecificUpdateInfo(manifest), true};
}

} // namespace orv
