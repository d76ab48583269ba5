// The panel's replies: a body decoded as the HTTP client does, checked by each envelope rule,
// and its records read by every reader the panel client uses.

#include "FuzzFlags.h"
#include "FuzzSupport.h"

#include "model/JsonReadError.h"
#include "model/Record.h"
#include "services/ApiService.h"
#include "services/PanelRecords.h"

#include <nlohmann/json.hpp>

namespace {

// Deep and large replies fit whole (a manifest nested 200,000 levels deep is 400 KB): the
// readers' bounds on nesting and size are in reach.
const orv::fuzz::DefaultFlags flags { "-max_len=524288" };

template <class T>
void readList(const orv::Json& value)
{
    orv::fuzz::attempt([&] {
        if (!value.is_array())
            return;
        for (const orv::Json& element : value)
            (void)orv::fromJson<T>(element);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the status and whether the body is declared as JSON.
    orv::HttpResponse response;
    response.status = (data[0] & 1) ? 200 : 400 + data[0] % 100;
    const QByteArray type = (data[0] & 2) ? "application/json; charset=utf-8" : "text/html";
    response.raw = orv::fuzz::bytes(data + 1, size - 1);
    try {
        response.data = orv::decodeBody(response.raw, type, false);
    } catch (const orv::JsonReadError&) {
        return 0; // nested too deep: the client refuses the reply
    }

    using Envelope = orv::ApiService::Envelope;
    for (const Envelope rule : {Envelope::E1, Envelope::E2, Envelope::E3})
        orv::fuzz::attempt([&] { orv::ApiService::checkEnvelope(rule, response, QStringLiteral("fuzz")); });

    const orv::Json& body = response.data;
    const orv::Json inner = body.is_object() && body.contains("data") ? body["data"] : orv::Json();
    for (const orv::Json* value : {&body, &inner}) {
        orv::fuzz::attempt([&] { (void)orv::UserInfoResponse::fromJson(*value); });
        orv::fuzz::attempt([&] { (void)orv::SubscribeResponse::fromJson(*value); });
        orv::fuzz::attempt([&] { (void)orv::PlanResponse::fromJson(*value); });
        orv::fuzz::attempt([&] { (void)orv::PlanDetail::fromJson(*value); });
        orv::fuzz::attempt([&] { (void)orv::OrderResponse::fromJson(*value); });
        orv::fuzz::attempt([&] { (void)orv::OrderDetail::fromJson(*value); });
        orv::fuzz::attempt([&] { (void)orv::PaymentMethod::fromJson(*value); });
        orv::fuzz::attempt([&] { (void)orv::fromJson<orv::Ticket>(*value); });
        readList<orv::Ticket>(*value);
        readList<orv::TrafficLog>(*value);
        readList<orv::InviteCode>(*value);
        readList<orv::PaymentMethod>(*value);
        orv::fuzz::attempt([&] {
            if (value->is_object() && value->contains("codes"))
                readList<orv::InviteCode>(value->at("codes"));
        });
        orv::fuzz::attempt([&] { (void)orv::RemoteConfig::fromJson(*value); });
    }
    return 0;
}
