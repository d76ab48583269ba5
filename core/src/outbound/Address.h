#pragma once

// Address literals as clients and profiles write them: read without the system's parser for the
// IPv4 form nearly every request uses, and written without formatted printing.

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tarnvik {

// An address literal in the forms the system's parser takes (a dotted IPv4 address without
// leading zeros, or IPv6), or none for anything else, a name most of all. Text with a NUL in it
// is no address, where the system's parser would read up to the NUL.
std::optional<boost::asio::ip::address> parseAddress(std::string_view text);

// An address as to_string() writes it.
std::string addressText(const boost::asio::ip::address& address);

} // namespace tarnvik
