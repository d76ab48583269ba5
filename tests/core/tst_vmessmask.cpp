// The vmess length mask against SHAKE128 squeezed in one piece by OpenSSL: the stream a
// connection draws two bytes at a time must be the same one, block after block, however long
// the connection lasts.
#include "VmessMask.h"

#include <QTest>

#include <openssl/evp.h>

#include <vector>

using tarnvik::VmessMask;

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
        std::vector<unsigned char> expected(2 * values);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        QVERIFY(ctx);
        QVERIFY(EVP_DigestInit_ex2(ctx, EVP_shake128(), nullptr) == 1 && EVP_DigestUpdate(ctx, iv, sizeof iv) == 1 &&
                EVP_DigestFinalXOF(ctx, expected.data(), expected.size()) == 1);
        EVP_MD_CTX_free(ctx);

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
        std::vector<unsigned char> other(4);
        ctx = EVP_MD_CTX_new();
        QVERIFY(ctx && EVP_DigestInit_ex2(ctx, EVP_shake128(), nullptr) == 1 && EVP_DigestUpdate(ctx, iv, sizeof iv) == 1 &&
                EVP_DigestFinalXOF(ctx, other.data(), other.size()) == 1);
        EVP_MD_CTX_free(ctx);
        mask.start(iv);
        QCOMPARE(mask.next(), static_cast<std::uint16_t>(other[0] << 8 | other[1]));
        QCOMPARE(mask.next(), static_cast<std::uint16_t>(other[2] << 8 | other[3]));
    }
};

QTEST_APPLESS_MAIN(TestVmessMask)
#include "tst_vmessmask.moc"
