// The headers of a subscription download: each input line is one header ("name: value"), read
// by name as the profile update does, then the file name of "content-disposition" and the
// traffic figures of "subscription-userinfo".

#include "FuzzSupport.h"

#include "model/Other.h"
#include "model/Profile.h"
#include "model/ProfileServices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orv::DownloadResponse response;
    for (const QByteArray& line : orv::fuzz::bytes(data, size).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon >= 0)
            response.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    try {
        const auto disposition = response.header("content-disposition");
        (void)orv::Other::getFileNameForDisposition(disposition);
    } catch (const orv::ProfileError&) { // the header was sent twice
    } catch (const orv::FormatError&) {
    }
    try {
        // Never fails on the value itself.
        (void)orv::SubscriptionInfo::formHString(response.header("subscription-userinfo"));
    } catch (const orv::ProfileError&) {
    }
    return 0;
}
