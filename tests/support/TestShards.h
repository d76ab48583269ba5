#pragma once
// A long test class run as several processes side by side. ctest starts each shard with
// ORV_TEST_SHARD=k/n (orv_add_test ... SHARDS n); the shard runs every n-th test function,
// counted in declaration order from the k-th. Run by hand (no ORV_TEST_SHARD) or with test
// functions named on the command line, the class runs as usual.

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaMethod>
#include <QTest>

#include <cstdio>
#include <vector>

namespace orv::test {

inline int execShard(QObject* test, int argc, char** argv)
{
    const QByteArray shard = qgetenv("ORV_TEST_SHARD");
    const auto parts = shard.split('/');
    bool kOk = false;
    bool nOk = false;
    const int k = parts.size() == 2 ? parts[0].toInt(&kOk) : 0;
    const int n = parts.size() == 2 ? parts[1].toInt(&nOk) : 0;
    if (shard.isEmpty() || argc > 1)
        return QTest::qExec(test, argc, argv);
    if (!kOk || !nOk || n < 1 || k < 1 || k > n) {
        std::fprintf(stderr, "ORV_TEST_SHARD must be k/n with 1 <= k <= n, not \"%s\"\n", shard.constData());
        return 2;
    }

    std::vector<QByteArray> names;
    const QMetaObject* meta = test->metaObject();
    int index = 0;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
            || method.parameterCount() != 0)
            continue;
        const QByteArray name = method.name();
        if (name == "initTestCase" || name == "cleanupTestCase" || name == "init" || name == "cleanup"
            || name.endsWith("_data"))
            continue;
        if (index++ % n == k - 1)
            names.push_back(name);
    }
    if (names.empty()) {
        std::printf("shard %d/%d has no test functions\n", k, n);
        return 0;
    }
    std::vector<char*> args{argv[0]};
    for (QByteArray& name : names)
        args.push_back(name.data());
    return QTest::qExec(test, int(args.size()), args.data());
}

} // namespace orv::test

// QTEST_GUILESS_MAIN, in shards.
#define ORV_TEST_GUILESS_MAIN_SHARDED(TestObject)                                                  \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        QCoreApplication app(argc, argv);                                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        return orv::test::execShard(&tc, argc, argv);                                              \
    }
