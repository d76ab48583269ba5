// The kept desktop-proxy file a run leaves for the next: read as the switcher reads it. What
// reads is written out as the switcher keeps it and read back the same.

#include "FuzzSupport.h"

#include "bridge/DesktopProxy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = orv::fuzz::bytes(data, size);
    const auto kept = orv::systemproxy::parseKeptSettings(input);
    if (!kept)
        return 0;
    // The form the switcher writes: an object of desktops, each a list of key and value pairs.
    QJsonObject written;
    for (const auto& [name, values] : *kept) {
        QJsonArray pairs;
        for (const auto& [key, value] : values)
            pairs.append(QJsonArray{key, value});
        written.insert(name, pairs);
    }
    const auto again = orv::systemproxy::parseKeptSettings(QJsonDocument(written).toJson());
    if (!again)
        std::abort();
    return 0;
}
