// The client's end of the core link: bytes cut into lines at any read boundary, each line read
// as a reply envelope, events dispatched to listeners, and reply texts decoded as the callers do.

#include "FuzzSupport.h"

#include "bridge/ClashCore.h"
#include "bridge/ClashMessage.h"
#include "bridge/LineFramer.h"
#include "model/Connection.h"
#include "model/CoreMessages.h"
#include "model/ExternalProvider.h"
#include "model/Log.h"
#include "model/Record.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace {

struct Counter : orv::AppMessageListener {
    int events = 0;
    void onLog(const orv::Log&) override { ++events; }
    void onDelay(const orv::Delay&) override { ++events; }
    void onRequest(const orv::Connection&) override { ++events; }
    void onLoaded(const QString&) override { ++events; }
};

void decodeReplyText(const QString& text)
{
    using orv::ClashCore;
    using orv::fuzz::attempt;
    attempt([&] { (void)ClashCore::decodeProxiesGroups(text); });
    attempt([&] { (void)ClashCore::decodeExternalProviders(text); });
    attempt([&] { (void)ClashCore::decodeConnections(text); });
    attempt([&] { (void)ClashCore::decodeTraffic(text); });
    attempt([&] { (void)orv::fromJson<orv::ExternalProvider>(orv::Json::parse(text.toStdString())); });
    attempt([&] { (void)orv::fromJson<orv::Delay>(orv::Json::parse(text.toStdString())); });
}

void handleLine(const QString& line, orv::ClashMessage& messages)
{
    const orv::Json json = orv::Json::parse(line.trimmed().toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return;
    orv::ActionResult result;
    try {
        result = orv::fromJson<orv::ActionResult>(json);
    } catch (const std::exception&) {
        return;
    }
    const orv::Json& data = result.data.get();
    if (!data.is_string())
        return;
    const QString text = QString::fromStdString(data.get<std::string>());
    if (result.method == orv::ActionMethod::message)
        messages.addMessage(text);
    else
        decodeReplyText(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets the size of the reads the rest arrives in.
    const qsizetype step = 1 + data[0] % 32;
    const QByteArray stream = orv::fuzz::bytes(data + 1, size - 1);

    orv::LineFramer whole;
    const QStringList lines = whole.feed(stream);
    const std::optional<QString> last = whole.finish();

    orv::LineFramer pieces;
    QStringList pieceLines;
    for (qsizetype at = 0; at < stream.size(); at += step)
        pieceLines += pieces.feed(stream.mid(at, step));
    // How the bytes were split between reads must not change a line.
    if (pieceLines != lines || pieces.finish() != last)
        std::abort();

    orv::ClashMessage messages;
    Counter counter;
    messages.addListener(&counter);
    for (const QString& line : lines)
        handleLine(line, messages);
    if (last)
        handleLine(*last, messages);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return 0;
}
