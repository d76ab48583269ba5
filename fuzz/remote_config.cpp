// The remote configuration, by both roads: a configuration address's body (base64 or plain
// JSON) and a DNS-over-HTTPS answer whose TXT records carry the same text in pieces.

#include "FuzzSupport.h"

#include "services/ConfigService.h"
#include "services/HttpClient.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray raw = orv::fuzz::bytes(data, size);
    using orv::ConfigService;

    // A configuration address is fetched as plain text.
    const orv::Json text = orv::decodeBody(raw, "text/plain", true);
    if (const auto object = ConfigService::_decodeConfigData(text))
        orv::fuzz::attempt([&] { (void)orv::RemoteConfig::fromJson(*object); });

    // A resolver's answer is JSON, its TXT data the configuration.
    const orv::Json answer = orv::decodeBody(raw, "application/dns-json", false);
    (void)ConfigService::_processDnsTxtResponse(answer);
    if (answer.is_string())
        (void)ConfigService::_processDnsTxtResponse(orv::Json::parse(answer.get<std::string>(), nullptr, false));
    return 0;
}
