/*
 * Turns address literals into asio addresses and back, and sorts out the addresses that lead only
 * to this host or its link. The two text functions handle IPv4 by hand and leave IPv6 to asio.
 * isHostOnlyAddress() reduces an address through unmapped() first, so an IPv4 address wrapped in
 * IPv6 is judged by the IPv4 rules. Nothing here keeps state.
 */
#include "net/Address.h"

#include <algorithm>

namespace tarnvik {

namespace asio = boost::asio;

std::optional<asio::ip::address> parseAddress(std::string_view text)
{
    if (text.empty() || text.size() > 64 || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (text.find(':') != std::string_view::npos) {
        boost::system::error_code ec;
        const auto address = asio::ip::make_address_v6(std::string(text), ec);
        if (ec)
            return std::nullopt;
        return asio::ip::address(address);
    }
    asio::ip::address_v4::bytes_type bytes{};
    std::size_t part = 0;
    unsigned value = 0;
    std::size_t digits = 0;
    for (const char c : text) {
        if (c == '.') {
            if (digits == 0 || part == 3)
                return std::nullopt;
            bytes[part++] = static_cast<unsigned char>(value);
            value = 0;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            // A zero with a digit already read means the part began with 0: "0" passes, "01" stops
            // at the 1.
            if (digits > 0 && value == 0)
                return std::nullopt; // a leading zero
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (++digits > 3 || value > 255)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // Three dots and a digit after the last one are required, so "1.2.3" and "1.2.3." both fail.
    if (digits == 0 || part != 3)
        return std::nullopt;
    bytes[3] = static_cast<unsigned char>(value);
    return asio::ip::address(asio::ip::address_v4(bytes));
}

std::string addressText(const asio::ip::address& address)
{
    if (!address.is_v4())
        return address.to_string();
    const auto bytes = address.to_v4().to_bytes();
    char text[15];
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text[at++] = '.';
        const unsigned value = bytes[i];
        if (value >= 100)
            text[at++] = static_cast<char>('0' + value / 100);
        // Tests the whole value, not the digit, so that 205 keeps its middle zero.
        if (value >= 10)
            text[at++] = static_cast<char>('0' + value / 10 % 10);
        text[at++] = static_cast<char>('0' + value % 10);
    }
    return std::string(text, at);
}

boost::asio::ip::address unmapped(const boost::asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    return address;
}

bool isHostOnlyAddress(const boost::asio::ip::address& given)
{
    const auto address = unmapped(given);
    if (address.is_unspecified() || address.is_loopback())
        return true;
    if (address.is_v4())
        return (address.to_v4().to_uint() & 0xffff0000u) == 0xa9fe0000u; // 169.254.0.0/16
    const auto v6 = address.to_v6();
    // ::a.b.c.d, the old IPv4-compatible form, reaches the IPv4 address on some systems.
    const auto bytes = v6.to_bytes();
    const bool compatible = std::all_of(bytes.begin(), bytes.begin() + 12, [](unsigned char b) { return b == 0; });
    if (compatible)
        return isHostOnlyAddress(boost::asio::ip::address_v4({bytes[12], bytes[13], bytes[14], bytes[15]}));
    return v6.is_link_local();
}

} // namespace tarnvik
