// Foundation helpers: texts, numbers, colours, the socket path, the logger and tasks nobody
// waits for.
#include "model/Color.h"
#include "model/CommonPrint.h"
#include "model/Detach.h"
#include "model/Helpers.h"
#include "model/PropertyNotifier.h"
#include "model/Worker.h"
#include "support/TestTime.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace orv;
using namespace Qt::Literals::StringLiterals;

namespace {

// A task that fails the way `kind` names: before its first wait, inside a worker's job, with a
// thrown text after a wait, or as a task with a value.
QCoro::Task<> failingTask(const QString& kindRef)
{
    // The copy lives in the coroutine's frame, so it stays readable after a suspension, whatever
    // becomes of the caller's string.
    const QString kind = kindRef;
    // Thrown before any co_await, yet the caller of failingTask does not see it: the coroutine
    // stores the exception in its task, and it comes out when the task is awaited.
    if (kind == u"at once"_s)
        throw std::runtime_error("failed at once");
    // The worker's result is not used; the wait is there so that the throw happens after the
    // coroutine was suspended. What is thrown is a QString, which a handler for std::exception
    // alone would miss.
    if (kind == u"thrown text"_s) {
        QCoro::Task<int> waiting = onWorker<int>([] { return 1; });
        co_await waiting;
        throw u"failed with a text"_s;
    }
    // Any other kind ends here, including the rows named worker. The lambda spells out its int
    // result because a body that only throws would otherwise be deduced as void.
    QCoro::Task<int> working = onWorker<int>([]() -> int { throw std::runtime_error("failed on a worker"); });
    co_await working;
}

// Covers detaching a task whose result type is not void; the co_return never yields a value, since
// the awaited job throws.
QCoro::Task<int> failingValueTask()
{
    QCoro::Task<int> working = onWorker<int>([]() -> int { throw std::runtime_error("failed with a value"); });
    co_return co_await working;
}

} // namespace

// Two properties read off one input, and one whose signal its setter emits itself.
class Derived : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value NOTIFY valueChanged)
    Q_PROPERTY(bool positive READ positive NOTIFY positiveChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)

public:
    // The listed names are left out of the watching, so publish never emits nameChanged. The call
    // sits in the constructor's body, where the notifier member is already built and the
    // meta-object is that of Derived.
    Derived() { notifier.watch(this, {"name"}); }
    int value() const { return input; }
    bool positive() const { return input > 0; }
    QString name() const { return label; }

    // Writing this field emits nothing by itself; the signals of value and positive come from the
    // next publish.
    int input = 0;
    QString label;
    PropertyNotifier notifier;

signals:
    void valueChanged();
    void positiveChanged();
    void nameChanged();
};

class TestFoundation : public QObject {
    Q_OBJECT
private slots:
    // Each property tells of its own change, and only of a real one.
    void propertyNotifierSignalsRealChangesOnly()
    {
        Derived d;
        QSignalSpy values(&d, &Derived::valueChanged);
        QSignalSpy signs(&d, &Derived::positiveChanged);
        QSignalSpy names(&d, &Derived::nameChanged);
        // Nothing has changed since watch was called, so the starting values must not be announced
        // as a change.
        d.notifier.publish();
        QCOMPARE(values.size() + signs.size(), 0);
        // Going from 0 to 2 changes both value and positive, so each signal is expected once.
        d.input = 2;
        d.notifier.publish();
        QCOMPARE(values.size(), 1);
        QCOMPARE(signs.size(), 1);
        // Going from 2 to 3 changes value, but positive stays true, so its count must remain at
        // one.
        d.input = 3;
        // The label does change here, which shows that the left-out property is really skipped by
        // publish and not merely unchanged.
        d.label = u"left out"_s;
        d.notifier.publish();
        QCOMPARE(values.size(), 2);
        QCOMPARE(signs.size(), 1);
        QCOMPARE(names.size(), 0);
    }

    // The separator goes between neighbours only: three items become five, one item stays alone,
    // and an empty list gets no separator.
    void separatedInterleaves()
    {
        QCOMPARE(separated(QStringList{}, QStringLiteral("x")), QStringList{});
        QCOMPARE(separated(QStringList{u"a"_s}, QStringLiteral("x")), QStringList{u"a"_s});
        QCOMPARE(separated(QStringList{u"a"_s, u"b"_s, u"c"_s}, QStringLiteral("x")), (QStringList{u"a"_s, u"x"_s, u"b"_s, u"x"_s, u"c"_s}));
    }

    void isUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("url");
        QTest::newRow("https") << "https://panel.example/api" << true;
        QTest::newRow("http") << "http://x" << true;
        QTest::newRow("ftp") << "ftp://files.example" << true;
        // Only the start of the text decides, so a scheme with nothing after it still counts as a
        // URL.
        QTest::newRow("scheme only") << "https://" << true;
        // The scheme is matched with its case, so capitals are refused.
        QTest::newRow("capital scheme") << "HTTPS://panel.example" << false;
        QTest::newRow("www without scheme") << "www.example.com" << false;
        QTest::newRow("single slash") << "https:/panel.example" << false;
        QTest::newRow("other scheme") << "ssh://host" << false;
    }
    void isUrl()
    {
        QFETCH(QString, text);
        QFETCH(bool, url);
        QCOMPARE(StringExtension::isUrl(text), url);
    }

    void compareToLower()
    {
        // Comparing the raw characters would put Banana first, as capital B (66) comes before
        // small a (97); lower-casing both sides gives the expected order.
        QVERIFY(StringExtension::compareToLower(QStringLiteral("apple"), QStringLiteral("Banana")) < 0);
        QCOMPARE(StringExtension::compareToLower(QStringLiteral("ABC"), QStringLiteral("abc")), 0);
        QVERIFY(StringExtension::compareToLower(QStringLiteral("b"), QStringLiteral("A")) > 0);
    }

    // The texts carry at most two decimals, with trailing zeros and a bare point removed: 10.10
    // becomes 10.1 and 2.0 becomes 2.
    void fixed_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "0";
        QTest::newRow("10.10") << 10.10 << "10.1";
        QTest::newRow("0.001") << 0.001 << "0";
        // Rounding a small negative number gives minus zero, whose sign must not reach the text.
        QTest::newRow("-0.001") << -0.001 << "0";
        QTest::newRow("1.5") << 1.5 << "1.5";
        QTest::newRow("2") << 2.0 << "2";
        QTest::newRow("3.14159") << 3.14159 << "3.14";
        QTest::newRow("100.004") << 100.004 << "100";
        // Rounding carries into the whole part: 1023.999 becomes 1024.00, and then the zeros go.
        QTest::newRow("1023.999") << 1023.999 << "1024";
    }
    void fixed()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(NumExt::fixed(value), text);
    }

    void colours()
    {
        using namespace ColorExtension;
        const Color c{0xFF336699};
        // The three helpers lower only the opacity of an opaque colour: 204 is 0.8 of 255, 153 is
        // 0.6 of it, and 38 is what remains of 0.15 × 255 = 38.25.
        QCOMPARE(toLight(c).alpha(), 204);
        QCOMPARE(toLighter(c).alpha(), 153);
        QCOMPARE(toSoft(c).alpha(), 38);
        QCOMPARE(toSoft(c).red(), c.red());
        // Lightness 0.4 → 0.35 keeps hue and saturation: #336699 becomes #2d5986.
        QCOMPARE(darken(c), Color{0xFF2D5986});
        QCOMPARE(darken(Color{0x80000000}), Color{0x80000000}); // clamped, opacity kept
        // White has lightness 1.0, and a step of 0.05 leaves 0.95. As 0.95 × 255 is 242.25, each
        // channel ends at 242, which is F2.
        QCOMPARE(darken(Color{0xFFFFFFFF}), Color{0xFFF2F2F2});
        QCOMPARE(blendDarken(c, true, 0), c);
        // The flag picks the target, white for true and black for false, and the ratio says how
        // far to go: 0 leaves the colour alone and 1 reaches the target.
        QCOMPARE(blendDarken(c, true, 1), Color{0xFFFFFFFF});
        // Opacity is blended like the other channels. Halfway from transparent white to opaque
        // black each one lands on 127.5, rounded up to 128, which is 80 in hex.
        QCOMPARE(blendDarken(Color{0x00FFFFFF}, false, 0.5), Color{0x80808080});

        ColorScheme scheme;
        scheme.dark = true;
        scheme.surfaceContainer = Color{0xFF202020};
        // With the switch off, the scheme must come back equal in all its fields.
        QCOMPARE(ColorSchemeExtension::toPureBlack(scheme, false), scheme);
        // With it on, surface turns fully black and the container is only darkened by one step, so
        // the two stay distinguishable; the accent colour is left as it was.
        const auto black = ColorSchemeExtension::toPureBlack(scheme, true);
        QCOMPARE(black.surface, Color{0xFF000000});
        QCOMPARE(black.surfaceContainer, ColorExtension::darken(scheme.surfaceContainer));
        QCOMPARE(black.primary, scheme.primary);
    }

    void socketPathIsFixedPerRun()
    {
        const QString path = unixSocketPath();
        // The number part allows 0 to 9999 without leading zeros, and the anchors leave no room
        // for other text around the path.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^/tmp/TarnvikCoreSocket_(0|[1-9]\d{0,3})\.sock$)"))
                    .match(path)
                    .hasMatch());
        // Asking again must give the same path, otherwise a listener and a caller that each ask
        // for it would end up at different sockets.
        QCOMPARE(unixSocketPath(), path);
    }

    void redaction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        // Of a URL only scheme and host remain. The port, path and query go, while the words after
        // the blank are kept.
        QTest::newRow("subscription url") << "download https://sub.example:8443/api/v1/client/subscribe?token=abc123 failed"
                                          << "download https://sub.example failed";
        // The whole value is masked up to the closing brace, including the word Bearer, not just
        // the part after it.
        QTest::newRow("authorization header") << "headers: {Authorization: Bearer eyJhbGciOi}"
                                              << "headers: {Authorization: ***}";
        // Only the value between the quotes is replaced, so the text keeps its JSON form and the
        // other fields stay readable.
        QTest::newRow("password field") << R"(body {"email":"a@b.c","password":"hunter2"})"
                                        << R"(body {"email":"a@b.c","password":"***"})";
        // Masking stops at the ampersand, so the next parameter survives.
        QTest::newRow("token field") << "token=s3cr3t&x=1" << "token=***&x=1";
        QTest::newRow("plain text") << "core started" << "core started";
    }
    void redaction()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(CommonPrint::redact(text), logged);
    }

    void logBacklogIsHandedToTheSink()
    {
        auto& print = commonPrint();
        // The logger is shared by the whole process. Taking off any sink first makes sure the
        // lines below go into the backlog.
        print.detachSink();
        for (int i = 0; i < CommonPrint::kBacklog + 5; ++i)
            print.log(QStringLiteral("line %1").arg(i));
        QStringList received;
        // The backlog is handed over before attachSink returns, so the count can be checked at
        // once, without an event loop.
        print.attachSink([&](const QString& line) { received << line; });
        QCOMPARE(received.size(), CommonPrint::kBacklog);
        QCOMPARE(received.first(), QStringLiteral("[Client] line 5"));
        print.log(QStringLiteral("after"));
        QCOMPARE(received.last(), QStringLiteral("[Client] after"));
        print.detachSink();
        received.clear();
        print.attachSink([&](const QString& line) { received << line; });
        QVERIFY(received.isEmpty()); // the backlog was handed over once
        // The sink holds a reference to a local list, so it must be taken off before this function
        // ends.
        print.detachSink();
    }

    // Network threads log too: workers log while the sink comes and goes, and every line
    // reaches a sink or the backlog exactly once.
    void loggingFromWorkersWhileTheSinkComesAndGoes()
    {
        auto& print = commonPrint();
        // The exact count at the end works only if no line of an earlier test is still in the
        // backlog.
        print.detachSink();
        QStringList received; // written only by a sink, which is called under the logger's guard
        const auto sink = [&received](const QString& line) { received << line; };
        constexpr int kWorkers = 4;
        // When changing either number, keep their product, now 800, within kBacklog; beyond it old
        // lines would be dropped and the count would fail.
        constexpr int kLines = 200; // all of them fit the backlog
        // Holds the threads back until all of them exist, so that their logging overlaps with the
        // switching below.
        std::atomic<bool> go{false};
        std::vector<std::thread> workers;
        // The worker's number is captured by value because the loop variable moves on, while the
        // logger and the flag are shared and outlive the threads.
        for (int w = 0; w < kWorkers; ++w)
            workers.emplace_back([&print, &go, w] {
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < kLines; ++i)
                    print.log(u"worker %1 line %2"_s.arg(w).arg(i));
            });
        go = true;
        // Each round opens a short window with a sink, so lines fall partly to the sink directly
        // and partly to the backlog between two rounds.
        for (int i = 0; i < 200; ++i) {
            print.attachSink(sink);
            print.detachSink();
        }
        // All threads must be finished before the last hand-over, otherwise a later line would
        // stay in the backlog and be missing from the count.
        for (auto& worker : workers)
            worker.join();
        print.attachSink(sink); // what is still in the backlog
        print.detachSink();
        // The total shows that no line was lost, and the set of the same size shows that none came
        // twice in place of another.
        QCOMPARE(received.size(), kWorkers * kLines);
        QCOMPARE(QSet<QString>(received.cbegin(), received.cend()).size(), kWorkers * kLines);
        for (int w = 0; w < kWorkers; ++w) {
            // Each worker's own lines keep their order.
            int last = -1;
            // Lines of different workers may mix freely, so each worker's are picked out by prefix
            // and their numbers must rise strictly.
            for (const QString& line : received) {
                const QString prefix = u"[Client] worker %1 line "_s.arg(w);
                if (!line.startsWith(prefix))
                    continue;
                const int n = line.mid(prefix.size()).toInt();
                QVERIFY(n > last);
                last = n;
            }
        }
    }

    // Each concern logs under a category of its own, so the rules can pick one out; the line
    // keeps its prefix and redaction and reaches the in-app log whether the category prints.
    void loggedUnderItsConcern_data()
    {
        QTest::addColumn<QString>("concern");
        QTest::addColumn<QString>("category");
        QTest::newRow("general") << u"client"_s << u"orvane.client"_s;
        QTest::newRow("panel HTTP") << u"panel"_s << u"orvane.panel.http"_s;
        QTest::newRow("core link") << u"link"_s << u"orvane.core.link"_s;
        QTest::newRow("profiles") << u"profiles"_s << u"orvane.profiles"_s;
        QTest::newRow("core process") << u"process"_s << u"orvane.core.process"_s;
    }

    void loggedUnderItsConcern()
    {
        QFETCH(QString, concern);
        QFETCH(QString, category);
        // Logging categories are declared as functions, so the table holds function pointers,
        // which are called only when a category is needed.
        const QHash<QString, const QLoggingCategory& (*)()> categories { { u"client"_s, &lcClient },
            { u"panel"_s, &lcPanelHttp }, { u"link"_s, &lcCoreLink }, { u"profiles"_s, &lcProfiles },
            { u"process"_s, &lcCoreProcess } };
        // A message handler is a plain function pointer and its lambda cannot capture anything, so
        // the list has to be static. It therefore survives from row to row and is cleared first.
        static QList<QPair<QString, QString>> printed;
        printed.clear();
        const QtMessageHandler previous
            = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
                  // The category's text is copied into a QString right away, as the context is
                  // only passed for the duration of the call.
                  printed.append({ QString::fromLatin1(context.category), message });
              });
        auto& print = commonPrint();
        print.detachSink();
        QStringList received;
        print.attachSink([&received](const QString& line) { received << line; });
        const QString text = u"fetched https://panel.example/api?token=abc"_s;
        const QString line = u"[Client] fetched https://panel.example"_s;
        // The general row goes through the overload without a category, which shows that it falls
        // back to the client one.
        if (concern == u"client"_s)
            print.log(text);
        else
            print.log(categories.value(concern)(), text);
        // With the category's debug output switched off, the next line must be absent from the
        // printed list but still arrive at the sink.
        QLoggingCategory::setFilterRules(category + u".debug=false"_s);
        print.log(categories.value(concern)(), u"quiet"_s);
        // Filter rules and message handler apply to the whole process. Both are put back before
        // the comparisons, because a failing QCOMPARE leaves the function at once.
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        print.detachSink();
        // Exactly one entry: the first line with its prefix and shortened URL, under the expected
        // category, and nothing of the silenced one.
        QCOMPARE(printed, (QList<QPair<QString, QString>> { { category, line } }));
        QCOMPARE(received, (QStringList { line, u"[Client] quiet"_s }));
    }

    // A failure of a task nobody waits for reaches the log, after the caller's text when given.
    void detachedFailuresAreLogged_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failureLog");
        QTest::addColumn<QString>("logged");
        QTest::newRow("before the first wait")
            << u"at once"_s << u"restart: "_s << u"[Client] restart: failed at once"_s;
        QTest::newRow("in a worker's job") << u"worker"_s << u"sync: "_s << u"[Client] sync: failed on a worker"_s;
        QTest::newRow("a thrown text") << u"thrown text"_s << u"save: "_s << u"[Client] save: failed with a text"_s;
        // With an empty text from the caller, a general wording takes its place in front of the
        // reason.
        QTest::newRow("without a text of the caller")
            << u"worker"_s << QString() << u"[Client] a background task failed: failed on a worker"_s;
        QTest::newRow("a task with a value") << u"value"_s << u"add: "_s << u"[Client] add: failed with a value"_s;
    }

    void detachedFailuresAreLogged()
    {
        QFETCH(QString, kind);
        QFETCH(QString, failureLog);
        QFETCH(QString, logged);
        auto& print = commonPrint();
        print.detachSink();
        QStringList received;
        print.attachSink([&received](const QString& line) { received << line; });
        // The two tasks have different result types, so the call to detach cannot be shared
        // between the branches.
        if (kind == u"value"_s)
            detach(failingValueTask(), failureLog);
        else
            detach(failingTask(kind), failureLog);
        // A worker's failure comes back through the event loop, which this macro keeps running
        // while it polls; a plain check here would come too early.
        QTRY_VERIFY_WITH_TIMEOUT(received.contains(logged), orv::test::scaled(5000));
        print.detachSink();
    }
};

QTEST_GUILESS_MAIN(TestFoundation)
#include "tst_foundation.moc"
