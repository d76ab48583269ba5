// The links socket's framing: what a later copy of the client sends, arriving a few bytes at a
// time (the first byte chooses how many), read as the running copy reads it after each arrival.
// A whole line gives one link without a line break, never longer than a link can be; once a
// line is whole or refused, nothing later changes what was read.

#include "FuzzSupport.h"

#include "bridge/AppLinks.h"
#include "bridge/LinkManager.h"

#include <cstdlib>

using orv::AppLinks;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input = orv::fuzz::bytes(data + 1, size - 1);
    const qsizetype step = 1 + data[0];
    QByteArray received;
    for (qsizetype at = 0; at < input.size(); at += step) {
        received.append(input.mid(at, step));
        const AppLinks::LinkLine line = AppLinks::readLinkLine(received);
        if (line.kind == AppLinks::LinkLine::Kind::incomplete) {
            if (received.contains('\n') || received.size() > AppLinks::kMaxLinkBytes)
                std::abort();
            continue;
        }
        if (line.kind == AppLinks::LinkLine::Kind::link) {
            if (line.link.contains(QLatin1Char('\n')) || line.link.toUtf8().size() > AppLinks::kMaxLinkBytes * 3)
                std::abort();
            (void)orv::LinkManager::installUrl(line.link);
        }
        // The socket is closed after its first line, or refused.
        break;
    }
    return 0;
}
