// The deep-link reader: a link as the command line hands it over (the arguments split at NUL
// bytes) and as a second copy of the client forwards it, read for the address of an
// install-config link, and written to the log with its address cut off.

#include "FuzzSupport.h"

#include "bridge/AppLinks.h"
#include "bridge/LinkManager.h"
#include "model/CommonPrint.h"

#include <QUrl>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = orv::fuzz::bytes(data, size);
    QStringList arguments { QStringLiteral("Orvane") };
    for (const QByteArray& part : input.split('\0'))
        arguments << QString::fromUtf8(part);
    const QString fromArguments = orv::AppLinks::linkFromArguments(arguments);
    const QString forwarded = QString::fromUtf8(input).trimmed();
    for (const QString& link : { fromArguments, forwarded }) {
        const auto address = orv::LinkManager::installUrl(link);
        // Only an install-config link carries an address.
        if (address && QUrl(link).host() != QLatin1String("install-config"))
            std::abort();
        (void)orv::CommonPrint::redactUrl(link);
        if (address)
            (void)orv::CommonPrint::redactUrl(*address);
    }
    return 0;
}
