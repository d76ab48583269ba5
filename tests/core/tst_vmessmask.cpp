// The vmess length mask against SHAKE128 squeezed in one piece by OpenSSL: the stream a
// connection draws two bytes at a time must be the same one, block after block, however long
// the connection lasts.
#include "outbound/VmessMask.h"

#include <QTest>

#include <openssl/evp.h>

#include <vector>

using tarnvik::VmessMask;

namespace {

// The first n bytes of SHAKE128 over the 16-byte iv, squeezed at once; empty when OpenSSL fails.
std::vector<unsigned char> shake128(const unsigned char* iv, std::size_t n)
{
    std::vector<unsigned char> out(n);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = ctx && EVP_DigestInit_ex2(ctx, EVP_shake128(), nullptr) == 1 && EVP_DigestUpdate(ctx, iv, 16) == 1 &&
                    EVP_DigestFinalXOF(ctx, out.data(), out.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok ? out : std::vector<unsigned char>();
}

} // namespace

class TestVmessMask : public QObject {
    Q_OBJECT
private slots:
    void drawsTheWholeStreamInOrder()
    {
        unsigned char iv[16];
        for (int i = 0; i < 16; ++i)
            iv[i] = static_cast<unsigned char>(i * 37 + 5);
        // Far past the first block: a long download draws this many values in a few megabytes.
        constexpr std::size_t values = 300000;
        const auto expected = shake128(iv, 2 * values);
        QCOMPARE(expected.size(), 2 * values);

        VmessMask mask;
        mask.start(iv);
        for (std::size_t i = 0; i < values; ++i) {
            const auto want = static_cast<std::uint16_t>(expected[2 * i] << 8 | expected[2 * i + 1]);
            const auto got = mask.next();
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("value %1: %2, not %3").arg(i).arg(got).arg(want)));
        }

        // Started again with another IV, the same mask draws that IV's stream from its start.
        iv[0] ^= 1;
        const auto other = shake128(iv, 4);
        QCOMPARE(other.size(), std::size_t(4));
        mask.start(iv);
        QCOMPARE(mask.next(), static_cast<std::uint16_t>(other[0] << 8 | other[1]));
        QCOMPARE(mask.next(), static_cast<std::uint16_t>(other[2] << 8 | other[3]));
    }
};

QTEST_APPLESS_MAIN(TestVmessMask)
#include "tst_vmessmask.moc"
