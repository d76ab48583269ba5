// The check of a downloaded geo file before it replaces the old one: the same bytes tried as
// each kind of geo data (a MaxMind DB for MMDB and ASN, a list of coded entries for GeoIp and
// GeoSite). Only a crash, undefined behaviour or a hang inside the check is a fault.

#include "rules/GeoData.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// libmaxminddb (1.7) leaks what it decoded of a database's metadata when the data turns out
// corrupt: a few KiB per rejected file, inside the library, with no call of ours that would
// free it. Leaks of our own are still faults.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:libmaxminddb.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The check reads a file, as it does for a download waiting beside its target.
    static const std::filesystem::path file = [] {
        char folder[] = "/tmp/fuzz-geo-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        return std::filesystem::path(folder) / "download";
    }();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0)
        std::abort();
    for (const char* type : {"MMDB", "ASN", "GeoIp", "GeoSite"})
        (void)tarnvik::checkGeoFile(type, file);
    return 0;
}
