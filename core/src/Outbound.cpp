#include "Outbound.h"

#include <boost/asio.hpp>

namespace tarnvik {

namespace {

// Until the core carries traffic, no outbound can reach anything: every test fails,
// honestly and at once, instead of pretending a delay.
class UnreachableOutbound final : public Outbound {
public:
    explicit UnreachableOutbound(std::string kind) : m_kind(std::move(kind)) {}

    std::string_view kind() const override { return m_kind; }

    boost::asio::awaitable<std::optional<int>> urlTest(std::string, std::chrono::milliseconds) override
    {
        co_return std::nullopt;
    }

private:
    std::string m_kind;
};

} // namespace

std::unique_ptr<Outbound> makeOutbound(const ProxySpec& spec)
{
    return std::make_unique<UnreachableOutbound>(std::string(proxyTypeDisplayName(spec.type).value_or("Unknown")));
}

std::unique_ptr<Outbound> makeBuiltinOutbound(std::string_view name)
{
    if (name == "DIRECT")
        return std::make_unique<UnreachableOutbound>("Direct");
    if (name == "REJECT-DROP")
        return std::make_unique<UnreachableOutbound>("RejectDrop");
    if (name == "PASS")
        return std::make_unique<UnreachableOutbound>("Pass");
    if (name == "COMPATIBLE")
        return std::make_unique<UnreachableOutbound>("Compatible");
    return std::make_unique<UnreachableOutbound>("Reject");
}

} // namespace tarnvik
