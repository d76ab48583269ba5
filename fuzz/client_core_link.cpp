// The client's end of the core link, driven through the product's own classes: the link service
// with requests of every reply kind waiting (text, flag, any, event), fed the core's bytes in
// reads of any size, so its line framing, its line handling and the reply dispatch (ids, reply
// types, second replies, events to the listeners) all run; the texts that complete requests are
// then decoded as the facade decodes them. In the input "@0" to "@9" stand for the ids of the
// waiting requests, in the order of their methods.

#include "FuzzFlags.h"
#include "FuzzSupport.h"

#include "bridge/ClashCore.h"
#include "bridge/ClashMessage.h"
#include "bridge/ClashService.h"
#include "bridge/LineFramer.h"
#include "model/CommonPrint.h"
#include "model/Connection.h"
#include "model/CoreMessages.h"
#include "model/Log.h"
#include "model/TimerSource.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A stored file or a run of the core's lines well past the seeds, yet small enough to mutate fast.
const orv::fuzz::DefaultFlags flags{"-max_len=4096"};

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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The service logs what it drops; the in-app log is not part of this reader, and its backlog
    // would keep every input's lines.
    static const bool quiet = (orv::commonPrint().attachSink([](const QString&) {}), true);
    (void)quiet;
    if (size == 0)
        return 0;
    // The first byte sets the size of the reads the rest arrives in.
    const qsizetype step = 1 + data[0] % 32;
    QByteArray stream = orv::fuzz::bytes(data + 1, size - 1);

    // How the bytes are split between reads must not change a line.
    orv::LineFramer whole;
    const QStringList lines = whole.feed(stream);
    const std::optional<QString> last = whole.finish();
    orv::LineFramer pieces;
    QStringList pieceLines;
    for (qsizetype at = 0; at < stream.size(); at += step)
        pieceLines += pieces.feed(stream.mid(at, step));
    if (pieceLines != lines || pieces.finish() != last)
        std::abort();

    // The requests' time-outs wait on a clock of this input's own, so none is left pending when
    // the input is done (each held its request's state for half a minute, and every input then
    // looked like a leak to libFuzzer, which checked the whole heap).
    orv::ManualTimerSource timers;
    orv::ClashMessage messages;
    Counter counter;
    messages.addListener(&counter);
    orv::ClashService service({.socketPath = QStringLiteral("/nonexistent/fuzz.sock"), .timers = &timers}, messages);
    // Waiting requests of every reply kind; nothing is sent (no core is connected).
    std::vector<orv::Future<QString>> texts{service.getProxies(), service.getTraffic(), service.validateConfig(QStringLiteral("x")),
                                            service.getConnections(), service.getExternalProviders(),
                                            service.asyncTestDelay(QStringLiteral("http://a.test"), QStringLiteral("p"))};
    std::vector<orv::Future<bool>> flags{service.isInit(), service.startListener(), service.forceGc()};
    auto any = service.invoke<orv::JsonValue>(orv::ActionMethod::startLog);
    QStringList ids = service.callbackCompleterMap().keys();
    std::sort(ids.begin(), ids.end());
    for (qsizetype i = std::min<qsizetype>(ids.size(), 10) - 1; i >= 0; --i)
        stream.replace(QByteArray(QByteArray("@") + char('0' + i)), ids[i].toUtf8());

    for (qsizetype at = 0; at < stream.size(); at += step)
        service.receive(stream.mid(at, step));
    QCoreApplication::sendPostedEvents();
    for (const auto& text : texts)
        if (text.isReady())
            orv::fuzz::attempt([&] { decodeReplyText(text.result()); });
    // The requests still waiting time out, and every request's clean-up runs.
    timers.advance(orv::CompleterExt::kDefaultLimit * 2);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
