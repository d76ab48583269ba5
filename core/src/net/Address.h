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

// An IPv4 address written in IPv6 (::ffff:a.b.c.d) as the IPv4 address it is; others as they are.
boost::asio::ip::address unmapped(const boost::asio::ip::address& address);

// Addresses that lead to this host's own services or its link only: loopback (127.0.0.0/8, ::1),
// link-local (169.254.0.0/16, fe80::/10) and the unspecified ones (0.0.0.0 and :: reach loopback
// when dialled), in either family. Clients on the LAN are not let through to them.
bool isHostOnlyAddress(const boost::asio::ip::address& address);

// An address as to_string() writes it.
std::string addressText(const boost::asio::ip::address& address);

} // namespace tarnvik
