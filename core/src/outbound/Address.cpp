/*
 * Turns text into IP addresses and back without throwing on bad input: a colon sends the text to
 * asio's IPv6 parser, anything else must be strict dotted decimal, and IPv4 is formatted by hand.
 */
#include "outbound/Address.h"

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
            // Rejects an empty part ("1..2") and a fourth dot, which keeps the index below at 2 or
            // less.
            if (digits == 0 || part == 3)
                return std::nullopt;
            bytes[part++] = static_cast<unsigned char>(value);
            value = 0;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            // "0" passes, but in "01" the second digit finds value still 0.
            if (digits > 0 && value == 0)
                return std::nullopt; // a leading zero
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (++digits > 3 || value > 255)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // No dot follows the last part, so it is checked and stored here; "10.1" fails with part at 1.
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
    // Four three-digit parts and three dots fill exactly 15; there is no terminator, so the length
    // is passed along.
    char text[15];
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text[at++] = '.';
        const unsigned value = bytes[i];
        if (value >= 100)
            text[at++] = static_cast<char>('0' + value / 100);
        // Tests the whole value, so 105 keeps its middle zero.
        if (value >= 10)
            text[at++] = static_cast<char>('0' + value / 10 % 10);
        text[at++] = static_cast<char>('0' + value % 10);
    }
    return std::string(text, at);
}

} // namespace tarnvik
