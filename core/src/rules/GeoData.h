#pragma once

#include <boost/asio/ip/address.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct MMDB_s;

namespace tarnvik {

// The country database (geoip.metadb) as a MaxMind DB, mapped read-only.
class GeoIpDatabase {
public:
    ~GeoIpDatabase();
    GeoIpDatabase(const GeoIpDatabase&) = delete;
    GeoIpDatabase& operator=(const GeoIpDatabase&) = delete;

    // nullptr and the reason in error when the file is missing or not a MaxMind DB.
    static std::shared_ptr<const GeoIpDatabase> open(const std::filesystem::path& file, std::string& error);

    // The upper-case ISO country code of the address; empty when the database has none.
    std::string country(const boost::asio::ip::address& address) const;

private:
    GeoIpDatabase();
    std::unique_ptr<MMDB_s> m_db;
};

// "" when the file opens as the format of its geo-data type ("MMDB" and "ASN": MaxMind
// DB; "GeoIp" and "GeoSite": a list of entries that each start with their code, in
// protocol buffer encoding), else the reason.
std::string checkGeoFile(const std::string& geoType, const std::filesystem::path& file);

} // namespace tarnvik
