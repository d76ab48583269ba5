// The core's DNS message codec on hand-made messages: what it builds reads back, compressed
// names are followed, and every way a message from the network can lie about itself (pointer
// loops, counts, lengths, oversized names) is refused instead of read past its end.

#include "dns/DnsMessage.h"

#include <QtTest>

#include <cstdint>
#include <string>

using namespace tarnvik::dns;

namespace {

// The optional from encodeName is dereferenced unchecked, so pass only names it accepts. A refused
// name, such as one with an empty label, has to go to encodeName directly, as namesAreBounded
// does.
Bytes wireName(const std::string& name)
{
    return *encodeName(name);
}

// Values are taken as unsigned so that characters, shifted offsets and plain numbers mix in one
// list. Each is cut to its low byte, so a 16-bit field must be given as two values, high byte
// first.
void append(Bytes& out, std::initializer_list<unsigned> values)
{
    for (unsigned v : values)
        out.push_back(static_cast<std::uint8_t>(v));
}

// The fixed 12 bytes of a DNS header with id 0x1234, so the first question's name starts at offset
// 12, which is why 0xC0, 12 recurs as a pointer below. The default flags 0x8180 mark a response
// with recursion desired and available and no error. The high byte of both counts is written as 0.
Bytes header(unsigned qd, unsigned an, unsigned flags = 0x8180)
{
    Bytes out;
    append(out, {0x12, 0x34, flags >> 8, flags & 0xFF, 0, qd, 0, an, 0, 0, 0, 0});
    return out;
}

// www.example.test A, answered by a CNAME to cdn.example.test and its A record, both
// written with compression pointers.
Bytes compressedAnswer()
{
    Bytes m = header(1, 2);
    const Bytes q = wireName("www.example.test");
    m.insert(m.end(), q.begin(), q.end());
    append(m, {0, 1, 0, 1});
    // The CNAME record has a TTL of 0x012C, 300 seconds, and 6 bytes of data: the label "cdn" and
    // a pointer to offset 16. The question's name starts at 12 and "www" takes 4 bytes with its
    // length, so 16 is where "example.test" begins.
    append(m, {0xC0, 12, 0, 5, 0, 1, 0, 0, 1, 0x2C, 0, 6, 3, 'c', 'd', 'n', 0xC0, 16});
    // The CNAME's data is the last 6 bytes so far. The message is 52 bytes long here, so the name
    // cdn.example.test starts at 46, and the next record points there, which leads on through the
    // second pointer to 16.
    const unsigned cdn = static_cast<unsigned>(m.size() - 6);
    append(m, {0xC0, cdn, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1});
    return m;
}

} // namespace

Q_DECLARE_METATYPE(Bytes)

class TstDnsMessage : public QObject {
    Q_OBJECT

private slots:
    void queryReadsBack()
    {
        // Mixed case and a trailing dot go in; the name must read back in lower case without the
        // dot.
        const Bytes query = buildQuery(0xBEEF, "Www.Example.TEST.", typeAAAA);
        const auto m = parse(query);
        QVERIFY(m);
        QCOMPARE(m->id, 0xBEEF);
        QVERIFY(m->recursionDesired() && !m->response());
        QCOMPARE(m->questions.size(), std::size_t(1));
        QCOMPARE(m->questions[0].name, std::string("www.example.test"));
        QCOMPARE(m->questions[0].type, typeAAAA);
        // An empty label cannot be encoded, and buildQuery reports that by an empty message.
        QVERIFY(buildQuery(1, "a..b", typeA).empty());
    }

    void compressedNamesAreFollowed()
    {
        const auto m = parse(compressedAnswer());
        QVERIFY(m);
        QCOMPARE(m->answers.size(), std::size_t(2));
        QCOMPARE(m->answers[0].type, typeCNAME);
        QCOMPARE(m->answers[1].name, std::string("cdn.example.test"));
        QCOMPARE(m->answers[1].ttl, 60u);
        QCOMPARE(m->answers[1].data, (Bytes{127, 0, 0, 1}));
    }

    void responseReadsBack()
    {
        const auto query = parse(buildQuery(7, "site.test", typeA));
        QVERIFY(query);
        // An Answer carries a type, a TTL and data but no name. The response gives each the name
        // of the question, which the check of answers[1].name below confirms.
        const Bytes reply = buildResponse(*query, noError, {Answer{typeA, 30, {10, 0, 0, 1}}, Answer{typeA, 30, {10, 0, 0, 2}}});
        const auto m = parse(reply);
        QVERIFY(m);
        QVERIFY(m->response());
        QCOMPARE(m->id, 7);
        QCOMPARE(m->rcode(), int(noError));
        QCOMPARE(m->answers.size(), std::size_t(2));
        QCOMPARE(m->answers[1].name, std::string("site.test"));
        QCOMPARE(m->answers[1].data, (Bytes{10, 0, 0, 2}));
        // The query offered EDNS, so the answer carries an OPT record; one without gets none.
        QCOMPARE(query->ednsPayload, std::optional<std::uint16_t>(1232));
        QCOMPARE(m->ednsPayload, std::optional<std::uint16_t>(1232));
        auto plain = *query;
        plain.ednsPayload.reset();
        QCOMPARE(parse(buildResponse(plain, noError, {}))->ednsPayload, std::optional<std::uint16_t>());
        // The second argument is the flags of the request being answered. The opcode sits in bits
        // 11 to 14, so 0x2000 is opcode 4, and the error must carry it back along with the id.
        const auto error = parse(buildError(9, 0x2000, notImp));
        QVERIFY(error);
        QCOMPARE(error->rcode(), int(notImp));
        QCOMPARE(error->opcode(), 4);
    }

    void malformedMessagesAreRefused_data()
    {
        QTest::addColumn<Bytes>("message");
        const Bytes good = compressedAnswer();
        // Eleven bytes are one short of the header.
        QTest::newRow("short header") << Bytes(good.begin(), good.begin() + 11);
        QTest::newRow("cut in the answer") << Bytes(good.begin(), good.end() - 1);
        Bytes loop = header(1, 0);
        append(loop, {0xC0, 12, 0, 1, 0, 1});
        QTest::newRow("pointer to itself") << loop;
        Bytes forward = header(1, 0);
        // The pointer at offset 12 leads to 14, where a zero byte would end a name properly. Only
        // its direction is wrong, so this row fails if forward pointers are followed.
        append(forward, {0xC0, 14, 0, 1, 0, 1, 0});
        QTest::newRow("pointer forwards") << forward;
        Bytes extended = header(1, 0);
        // The top two bits of 0x41 are 01, neither a plain label (00) nor a pointer (11).
        append(extended, {0x41, 'a', 0, 0, 1, 0, 1});
        QTest::newRow("extended label type") << extended;
        Bytes dotted = header(1, 0);
        // Written out as text, this one label "a.b" could not be told from the two labels "a" and
        // "b".
        append(dotted, {3, 'a', '.', 'b', 0, 0, 1, 0, 1});
        QTest::newRow("dot inside a label") << dotted;
        // 5 labels of 63 bytes are 320 bytes of name, over the 255 a name may have.
        Bytes longName = header(1, 0);
        for (int i = 0; i < 5; ++i) {
            longName.push_back(63);
            longName.insert(longName.end(), 63, 'x');
        }
        append(longName, {0, 0, 1, 0, 1});
        QTest::newRow("name over 255 bytes") << longName;
        // A valid name of 193 bytes, and a second one that adds a label and points at it.
        Bytes chained = header(2, 0);
        for (int i = 0; i < 3; ++i) {
            chained.push_back(63);
            chained.insert(chained.end(), 63, 'x');
        }
        // The second name holds 64 bytes of its own and points at the 193 of the first: 257
        // together, though neither part is too long alone.
        append(chained, {0, 0, 1, 0, 1, 63});
        chained.insert(chained.end(), 63, 'y');
        append(chained, {0xC0, 12, 0, 1, 0, 1});
        QTest::newRow("pointer past 255 bytes") << chained;
        // Forty names, each one label in front of the one before: the last goes through
        // more pointers than a name may.
        Bytes hops = header(40, 0);
        unsigned previous = 0;
        for (int i = 0; i < 40; ++i) {
            // The offset is noted before the name is appended, so the next round can point at it.
            // The last name spells only 81 bytes, well under 255, so it is the 39 pointers that
            // get it refused. Offsets pass 255 on the way, hence the high bits in the pointer's
            // first byte.
            const auto at = static_cast<unsigned>(hops.size());
            if (i == 0)
                append(hops, {1, 'a', 0, 0, 1, 0, 1});
            else
                append(hops, {1, 'a', 0xC0 | previous >> 8, previous & 0xFF, 0, 1, 0, 1});
            previous = at;
        }
        QTest::newRow("too many pointers") << hops;
        Bytes lyingCount = header(1, 0xFFFF);
        const Bytes q = wireName("a.test");
        lyingCount.insert(lyingCount.end(), q.begin(), q.end());
        append(lyingCount, {0, 1, 0, 1});
        QTest::newRow("answer count past the end") << lyingCount;
        Bytes badA = header(1, 1);
        badA.insert(badA.end(), q.begin(), q.end());
        // The record is complete and its length field matches its data, but an A record has to
        // hold exactly 4 bytes.
        append(badA, {0, 1, 0, 1, 0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 1, 0, 5, 1, 2, 3, 4, 5});
        QTest::newRow("A record of 5 bytes") << badA;
        Bytes longData = header(1, 1);
        longData.insert(longData.end(), q.begin(), q.end());
        append(longData, {0, 1, 0, 1, 0xC0, 12, 0, 16, 0, 1, 0, 0, 0, 1, 0xFF, 0xFF, 'x'});
        QTest::newRow("data longer than the message") << longData;
    }
    void malformedMessagesAreRefused()
    {
        QFETCH(Bytes, message);
        QVERIFY(!parse(message));
    }

    // Too many well-formed records are no reason to refuse a message: parse succeeds and keeps
    // maxRecords of the 200.
    void manyRecordsAreBounded()
    {
        Bytes m = header(1, 200);
        const Bytes q = wireName("many.test");
        m.insert(m.end(), q.begin(), q.end());
        append(m, {0, 1, 0, 1});
        for (unsigned i = 0; i < 200; ++i)
            append(m, {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 9, 0, 4, 10, 0, i >> 8, i & 0xFF});
        const auto read = parse(m);
        QVERIFY(read);
        QCOMPARE(read->answers.size(), maxRecords);
    }

    void namesAreBounded()
    {
        QVERIFY(encodeName(std::string(63, 'a') + ".test"));
        QVERIFY(!encodeName(std::string(64, 'a') + ".test"));
        std::string name;
        // The loop stops at 250 characters, 25 labels of 9. With "test" that is 250 + 5 bytes and
        // the closing zero, 256 on the wire, one more than allowed.
        while (name.size() < 250)
            name += "abcdefghi.";
        QVERIFY(!encodeName(name + "test"));
        QCOMPARE(*encodeName(""), Bytes{0});
    }
};

QTEST_GUILESS_MAIN(TstDnsMessage)
#include "tst_dnsmessage.moc"
