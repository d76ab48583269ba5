/*
 * Reads country codes out of a MaxMind database and checks that geo-data files have the format
 * their type calls for. GeoIpDatabase owns one mapped database: open either returns it ready for
 * lookups or returns nullptr with a reason, and country turns an address into a socket address for
 * the library. checkGeoFile keeps nothing open. It opens MaxMind types through the same helper as
 * GeoIpDatabase, and walks the others as protocol buffer bytes, looking at structure and entry
 * codes but not at the rest of the contents.
 */
#include "rules/GeoData.h"

#include "config/HomeFolder.h"

#include <maxminddb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace tarnvik {

namespace {

// The whole file is held in memory while it is walked, so the read is given an upper bound.
constexpr std::size_t maxDatBytes = 512u * 1024u * 1024u;

// Returns an empty text on success, and then the caller owes db an MMDB_close. After a failure
// there is nothing to close.
std::string openMmdb(const std::filesystem::path& file, MMDB_s& db)
{
    const int status = MMDB_open(file.c_str(), MMDB_MODE_MMAP, &db);
    if (status != MMDB_SUCCESS)
        return std::string("not a MaxMind database (") + MMDB_strerror(status) + ")";
    return {};
}

// Reads a protocol buffer varint; false at the end of the data or on an overlong one.
bool varint(const unsigned char*& at, const unsigned char* end, std::uint64_t& value)
{
    value = 0;
    // Each byte carries seven bits, lowest group first, and a set high bit says another follows.
    // AC 02 gives 0x2C + (2 << 7) = 300. The last shift is 63, so a tenth byte that still asks for
    // more ends in false.
    for (int shift = 0; shift < 64; shift += 7) {
        if (at == end)
            return false;
        const unsigned char byte = *at++;
        value |= std::uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// Walks one message: every field well-formed, the first one a short printable text in
// field 1 (the country code or site category). depth 0 is the list of entries.
bool walkMessage(const unsigned char* at, const unsigned char* end, int depth, std::size_t& entries)
{
    bool first = true;
    while (at < end) {
        std::uint64_t tag = 0;
        if (!varint(at, end, tag))
            return false;
        // The low three bits are the wire type, the rest the field number: 0x0A is field 1 with
        // wire type 2, a length-delimited value.
        const auto field = tag >> 3;
        const auto wire = tag & 7;
        if (field == 0)
            return false;
        if (depth == 0 && (field != 1 || wire != 2))
            return false;
        if (wire == 0) {
            std::uint64_t ignored = 0;
            if (!varint(at, end, ignored))
                return false;
        } else if (wire == 1 || wire == 5) {
            const std::size_t size = wire == 1 ? 8 : 4;
            if (static_cast<std::size_t>(end - at) < size)
                return false;
            at += size;
        } else if (wire == 2) {
            std::uint64_t size = 0;
            // The length is compared with the bytes left before the pointer moves, so a huge value
            // cannot carry it past the end.
            if (!varint(at, end, size) || size > static_cast<std::uint64_t>(end - at))
                return false;
            const unsigned char* inner = at;
            at += size;
            if (depth == 0) {
                // The recursion stops at depth 1, where nested values are skipped by length. For
                // 0A 04 0A 02 43 4E the outer field spans four bytes, and inside it field 1 holds
                // the two letters "CN", so one entry is counted.
                if (!walkMessage(inner, at, 1, entries))
                    return false;
                ++entries;
            } else if (first) {
                if (field != 1 || size == 0 || size > 64)
                    return false;
                if (!std::all_of(inner, at, [](unsigned char c) { return c > 0x20 && c < 0x7f; }))
                    return false;
            }
        } else {
            return false;
        }
        // The text check above runs for length-delimited fields only, so an entry that opens with
        // a number has to be turned away here.
        if (depth == 1 && first && wire != 2)
            return false;
        first = false;
    }
    return at == end;
}

} // namespace

GeoIpDatabase::GeoIpDatabase() : m_db(std::make_unique<MMDB_s>())
{
    // A zeroed struct gives the library a defined starting state before MMDB_open fills it.
    std::memset(m_db.get(), 0, sizeof(MMDB_s));
}

GeoIpDatabase::~GeoIpDatabase()
{
    // The pointer is null when open failed and dropped the struct.
    if (m_db)
        MMDB_close(m_db.get());
}

std::shared_ptr<const GeoIpDatabase> GeoIpDatabase::open(const std::filesystem::path& file, std::string& error)
{
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<GeoIpDatabase> db(new GeoIpDatabase());
    error = openMmdb(file, *db->m_db);
    if (!error.empty()) {
        db->m_db.reset(); // nothing was mapped; MMDB_close must not run
        return nullptr;
    }
    return db;
}

std::string GeoIpDatabase::country(const boost::asio::ip::address& raw) const
{
    sockaddr_storage storage{};
    boost::asio::ip::address address = raw;
    // An IPv4 address written as ::ffff:a.b.c.d is looked up as plain IPv4, so both spellings give
    // the same country.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    if (address.is_v4()) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        const auto bytes = address.to_v4().to_bytes();
        std::memcpy(&in->sin_addr, bytes.data(), bytes.size());
    } else {
        auto* in = reinterpret_cast<sockaddr_in6*>(&storage);
        in->sin6_family = AF_INET6;
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(&in->sin6_addr, bytes.data(), bytes.size());
    }
    int error = MMDB_SUCCESS;
    MMDB_lookup_result_s result = MMDB_lookup_sockaddr(m_db.get(), reinterpret_cast<const sockaddr*>(&storage), &error);
    if (error != MMDB_SUCCESS || !result.found_entry)
        return {};
    MMDB_entry_data_s data{};
    if (MMDB_get_value(&result.entry, &data, "country", "iso_code", nullptr) != MMDB_SUCCESS || !data.has_data ||
        data.type != MMDB_DATA_TYPE_UTF8_STRING)
        return {};
    // The library's string points into the database and has no terminating zero, so its length
    // must come from data_size.
    std::string code(data.utf8_string, data.data_size);
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return code;
}

std::string checkGeoFile(const std::string& geoType, const std::filesystem::path& file)
{
    if (geoType == "MMDB" || geoType == "ASN") {
        MMDB_s db{};
        // Opening is the whole test for these two types; which records the database holds is not
        // looked at.
        std::string error = openMmdb(file, db);
        if (error.empty())
            MMDB_close(&db);
        return error;
    }
    const auto content = home::readFile(file, maxDatBytes);
    if (!content)
        return "the file cannot be read";
    const auto* at = reinterpret_cast<const unsigned char*>(content->data());
    std::size_t entries = 0;
    // An empty file walks without error, so the entry count is what refuses it.
    if (!walkMessage(at, at + content->size(), 0, entries) || entries == 0)
        return "not a " + geoType + " database (expected a list of coded entries)";
    return {};
}

} // namespace tarnvik
