// The chat page's reader of the chat process's lines: the input cut into chunks as a pipe may
// hand them over (the first byte chooses where), fed in turn. Every message read is an object
// with a string "type", and it is written out again as one line that reads back the same.

#include "FuzzSupport.h"

#include "screens/panel/chat/ChatWire.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input = orv::fuzz::bytes(data + 1, size - 1);
    const qsizetype step = 1 + data[0];
    orv::chat::LineReader reader;
    for (qsizetype at = 0; at < input.size(); at += step) {
        for (const orv::Json& message : reader.feed(QByteArrayView(input).sliced(at, std::min(step, input.size() - at)))) {
            if (!message.is_object() || !message.contains("type") || !message["type"].is_string())
                std::abort();
            const QByteArray line = orv::chat::messageLine(message);
            if (line.count('\n') != 1 || !line.endsWith('\n'))
                std::abort();
            orv::chat::LineReader again;
            if (again.feed(line).size() != 1)
                std::abort();
        }
    }
    (void)reader.takeRefused();
    return 0;
}
