// The update manifest: the body decoded as the HTTP client does, the manifest picked from it,
// the record of this platform extracted, and its version compared with installed ones and its notes cut into change lines.

#include "FuzzFlags.h"
#include "FuzzSupport.h"

#include "model/JsonReadError.h"
#include "model/Other.h"
#include "services/ApiService.h"
#include "services/HttpClient.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace {

// Deep and large replies fit whole (a manifest nested 200,000 levels deep is 400 KB): the
// readers' bounds on nesting and size are in reach.
const orv::fuzz::DefaultFlags flags { "-max_len=524288" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray type = (data[0] & 1) ? "application/json" : "text/plain";
    orv::Json body;
    try {
        body = orv::decodeBody(orv::fuzz::bytes(data + 1, size - 1), type, false);
    } catch (const orv::JsonReadError&) {
        return 0; // nested too deep: the client refuses the reply
    }
    orv::Json manifest = body;
    if (!body.is_object() && !body.is_null())
        manifest = orv::tryParseJson(body.is_string() ? body.get<std::string>() : body.dump());
    if (!manifest.is_object())
        return 0;

    const orv::Json record = orv::ApiService::_extractPlatformSpecificUpdateInfo(manifest);
    // The record always has its four members, whatever the manifest held.
    for (const char* key : {"version", "tag_name", "body"})
        if (!record.contains(key) || !record[key].is_string())
            std::abort();
    if (!record.contains("download_url") || !(record["download_url"].is_string() || record["download_url"].is_null()))
        std::abort();

    QString published = orv::ApiService::safeGetString(record, "version").value_or(QString());
    published = published.remove(u'v').trimmed();
    for (const QString& installed : {QStringLiteral("1.0.0"), QStringLiteral("2.3.4+56"), published}) {
        try {
            const int order = orv::Other::compareVersions(published, installed);
            if (installed == published && order != 0)
                std::abort();
        } catch (const orv::FormatError&) {
        }
    }
    (void)orv::Other::parseReleaseBody(QString::fromStdString(record["body"].get<std::string>()));
    return 0;
}
