// DNS messages as the listener and the resolver read them from the network: every message
// that reads is answered (or passed back) the way the listener builds its replies, and what
// is built reads again with the same question.

#include "dns/DnsMessage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarnvik::dns;
    const std::span<const std::uint8_t> bytes(data, size);
    (void)peekHeader(bytes);
    const auto message = parse(bytes);
    if (!message)
        return 0;
    std::vector<Answer> answers;
    for (const auto& record : message->answers) {
        if (record.type == typeA || record.type == typeAAAA)
            answers.push_back(Answer{record.type, record.ttl, record.data});
    }
    const auto reply = buildResponse(*message, noError, answers);
    const auto again = parse(reply);
    if (!again)
        std::abort();
    if (!message->questions.empty() && (again->questions.empty() || again->questions.front().name != message->questions.front().name))
        std::abort();
    if (!message->questions.empty() && again->answers.size() != std::min(answers.size(), maxRecords))
        std::abort();
    return 0;
}
