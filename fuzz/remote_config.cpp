// The remote configuration, by both roads: a configuration address's body (base64 or plain
// JSON) and a DNS-over-HTTPS answer whose TXT records carry the same text in pieces.

#include "FuzzFlags.h"
#include "FuzzSupport.h"

#include "services/ConfigService.h"
#include "services/HttpClient.h"

#include "model/JsonReadError.h"

#include <nlohmann/json.hpp>

namespace {

// Deep and large replies fit whole (a manifest nested 200,000 levels deep is 400 KB): the
// readers' bounds on nesting and size are in reach.
const orv::fuzz::DefaultFlags flags { "-max_len=524288" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray raw = orv::fuzz::bytes(data, size);
    using orv::ConfigService;

    // A configuration address is fetched as plain text.
    const orv::Json text = orv::decodeBody(raw, "text/plain", true);
    if (const auto object = ConfigService::_decodeConfigData(text))
        orv::fuzz::attempt([&] { (void)orv::RemoteConfig::fromJson(*object); });

    // A resolver's answer is JSON, its TXT data the configuration.
    orv::Json answer;
    try {
        answer = orv::decodeBody(raw, "application/dns-json", false);
    } catch (const orv::JsonReadError&) {
        return 0; // nested too deep: the client refuses the reply
    }
    (void)ConfigService::_processDnsTxtResponse(answer);
    if (answer.is_string())
        (void)ConfigService::_processDnsTxtResponse(orv::tryParseJson(answer.get<std::string>()));
    return 0;
}
