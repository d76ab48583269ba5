// The request protocol over a recording transport, on a manual clock.

#include "bridge/ClashHandlerInterface.h"
#include "bridge/ClashMessage.h"
#include "model/Connection.h"
#include "model/Log.h"
#include "model/TimerSource.h"

#include <QRegularExpression>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace orv;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stands in for the transport at both ends: sendMessage keeps each outgoing line, and reply()
// hands a result to handleResult as if it had arrived. Nothing is answered unless a test does so,
// which leaves time-outs to the clock.
class RecordingLink final : public ClashHandlerInterface {
public:
    RecordingLink(ClashMessage& m, TimerSource& timers) : ClashHandlerInterface(m, timers) {}
    QStringList sent;
    QCoro::Task<bool> preload() override { co_return true; }
    QCoro::Task<bool> shutdown() override { co_return true; }
    QCoro::Task<bool> destroy() override { co_return true; }

    // Needs at least one sent request, since last() on an empty list is not allowed.
    Json lastRequest() const { return Json::parse(sent.last().toStdString()); }
    QString lastId() const { return QString::fromStdString(lastRequest()["id"].get<std::string>()); }
    // The id is given by the caller and not taken from the last request, so tests can send
    // duplicate, late and unknown replies.
    void reply(ActionMethod method, const Json& data, const QString& id)
    {
        handleResult(ActionResult{.method = method, .data = data, .id = id});
    }

protected:
    void sendMessage(const QString& line) override { sent.append(line); }
};

// Several listeners write to one shared list, each with its name in front, so the list shows the
// order of calls across listeners and not just within one.
class RecordingListener final : public AppMessageListener {
public:
    explicit RecordingListener(QString name, QStringList& calls) : m_name(std::move(name)), m_calls(calls) {}
    void onLog(const Log& log) override { m_calls << m_name + u":log:"_s + log.payload.value_or(QString()); }
    // The value is read without a check, so a delay event in these tests must carry one.
    void onDelay(const Delay& d) override { m_calls << m_name + u":delay:"_s + d.name + u'=' + QString::number(*d.value); }
    void onRequest(const Connection& c) override { m_calls << m_name + u":request:"_s + c.id; }
    void onLoaded(const QString& p) override { m_calls << m_name + u":loaded:"_s + p; }

private:
    QString m_name;
    QStringList& m_calls;
};

// Turns a future into text so that one table column can hold the expected results of bool and
// string requests alike. A future that is not ready yields a marker, because its result may not be
// read yet.
template <class T>
QString shown(const Future<T>& f)
{
    if (!f.isReady())
        return u"(pending)"_s;
    if constexpr (std::is_same_v<T, bool>)
        return f.result() ? u"true"_s : u"false"_s;
    else
        return f.result();
}

} // namespace

class TestClashHandler : public QObject {
    Q_OBJECT

private slots:
    void requestLine()
    {
        ManualTimerSource clock;
        ClashMessage messages;
        RecordingLink link(messages, clock);
        link.changeProxy(ChangeProxyParams{.groupName = u"GLOBAL"_s, .proxyName = u"DIRECT"_s});
        link.getTraffic();
        QCOMPARE(link.sent.size(), 2);
        const Json traffic = link.lastRequest();
        // The parameters travel as JSON text inside a JSON string, hence the escaped quotes. The
        // comparison stops at "changeProxy#" because the rest of the id differs from call to call.
        QVERIFY(link.sent[0].startsWith(u"{\"method\":\"changeProxy\",\"data\":\"{\\\"group-name\\\":\\\"GLOBAL\\\",\\\"proxy-name\\\":\\\"DIRECT\\\"}\",\"default-value\":\"\",\"id\":\"changeProxy#"_s));
        // The id is the method name, a hash sign, 16 digits and 8 lower-case letters. Replies are
        // matched to their request by it.
        QVERIFY(QRegularExpression(u"^getTraffic#\\d{16}[a-z]{8}$"_s).match(link.lastId()).hasMatch());
        // A request without parameters sends null as its data, not an empty string.
        QVERIFY(traffic["data"].is_null());
    }

    // What a request yields when the core never answers, and exactly when.
    void timeouts_data()
    {
        // op selects the case in the switch of timeouts(), so the numbers here and there must be
        // changed together.
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("getTraffic") << 0 << 30000 << QString();
        QTest::newRow("getProxies") << 1 << 5000 << QString();
        QTest::newRow("isInit") << 2 << 30000 << u"false"_s;
        // For these three requests an empty reply would read as success, so a silent core has to
        // produce an error text instead.
        QTest::newRow("updateConfig reports no answer") << 3 << 120000 << u"The core did not answer."_s;
        QTest::newRow("validateConfig reports no answer") << 4 << 30000 << u"The core did not answer."_s;
        QTest::newRow("updateGeoData reports no answer") << 5 << 60000 << u"The core did not answer."_s;
        // The fallback is a complete delay record with name and URL, so the caller can decode it
        // like a real answer and see -1 for the proxy concerned.
        QTest::newRow("delay test yields -1") << 6 << 6000
                                              << u"{\"name\":\"HK 1\",\"url\":\"https://t.example/204\",\"value\":-1}"_s;
        QTest::newRow("stopLog") << 7 << 30000 << u"false"_s;
    }

    void timeouts()
    {
        QFETCH(int, op);
        QFETCH(int, limitMs);
        QFETCH(QString, expected);
        ManualTimerSource clock;
        ClashMessage messages;
        RecordingLink link(messages, clock);
        // The futures have different types; wrapping each in a function that returns text lets the
        // checks below serve all cases. The lambdas copy the future, as it is local to its case.
        std::function<QString()> result;
        switch (op) {
        case 0: { auto f = link.getTraffic(); result = [f] { return shown(f); }; break; }
        case 1: { auto f = link.getProxies(); result = [f] { return shown(f); }; break; }
        case 2: { auto f = link.isInit(); result = [f] { return shown(f); }; break; }
        case 3: { auto f = link.updateConfig({}); result = [f] { return shown(f); }; break; }
        case 4: { auto f = link.validateConfig(u"x"_s); result = [f] { return shown(f); }; break; }
        case 5: { auto f = link.updateGeoData({}); result = [f] { return shown(f); }; break; }
        case 6: {
            auto f = link.asyncTestDelay(u"https://t.example/204"_s, u"HK 1"_s);
            result = [f] { return shown(f); };
            break;
        }
        default: { auto f = link.stopLog(); result = [f] { return shown(f); }; break; }
        }
        // The limit is tested from both sides. For getProxies the clock stands at 4999 ms with the
        // result pending, and at 5000 ms the fallback must be there.
        clock.advance(Millis(limitMs - 1));
        QCOMPARE(result(), u"(pending)"_s);
        clock.advance(1ms);
        QCOMPARE(result(), expected);
        // The entry stays for the clean-up grace, then goes.
        QCOMPARE(link.callbackCompleterMap().size(), 1);
        // 300 ms after the limit the entry must be gone, or unanswered requests would pile up in
        // the map.
        clock.advance(300ms);
        QVERIFY(link.callbackCompleterMap().isEmpty());
    }

    // Replies of every kind against the type the caller waits for.
    void replies_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        // The enum goes through the table as an int, and replies() casts it back.
        const auto m = [](ActionMethod a) { return int(a); };
        QTest::newRow("text") << m(ActionMethod::getTraffic) << QByteArray("\"{\\\"up\\\":1}\"") << u"{\"up\":1}"_s; // NOLINT(modernize-raw-string-literal): the core's escaped text, kept as it travels
        QTest::newRow("flag") << m(ActionMethod::getIsInit) << QByteArray("true") << u"true"_s;
        // The check is on the JSON type and not on how the text reads: "true" in quotes is no
        // flag, so the caller gets the fallback false.
        QTest::newRow("flag sent as text is refused") << m(ActionMethod::getIsInit) << QByteArray("\"true\"")
                                                      << u"false"_s;
        QTest::newRow("text sent as flag is refused") << m(ActionMethod::getTraffic) << QByteArray("true") << QString();
        // forceGc has no fixed reply type of its own, so the type the caller waits for decides:
        // true passes, while the text "ok" ends as false.
        QTest::newRow("any-typed method waited on as flag") << m(ActionMethod::forceGc) << QByteArray("true")
                                                            << u"true"_s;
        QTest::newRow("any-typed method with a non-flag") << m(ActionMethod::forceGc) << QByteArray("\"ok\"")
                                                          << u"false"_s;
    }

    void replies()
    {
        QFETCH(int, method);
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        ManualTimerSource clock;
        ClashMessage messages;
        RecordingLink link(messages, clock);
        const auto a = ActionMethod(method);
        std::function<QString()> result;
        if (a == ActionMethod::getTraffic) {
            auto f = link.getTraffic();
            result = [f] { return shown(f); };
        } else if (a == ActionMethod::getIsInit) {
            auto f = link.isInit();
            result = [f] { return shown(f); };
        } else {
            auto f = link.forceGc();
            result = [f] { return shown(f); };
        }
        // The reply is sent with the id of the request just made; without a match it would be
        // ignored.
        link.reply(a, Json::parse(data.toStdString()), link.lastId());
        // Moving the clock past the 30 s limit of getTraffic and isInit makes a result available
        // even if a refused reply left the request open. It also shows that the time-out does not
        // replace an answer already accepted.
        clock.advance(30s);
        QCOMPARE(result(), expected);
    }

    void duplicateAndLateReplies()
    {
        ManualTimerSource clock;
        ClashMessage messages;
        RecordingLink link(messages, clock);
        auto first = link.getTraffic();
        const QString id = link.lastId();
        link.reply(ActionMethod::getTraffic, "one", id);
        // The first answer completes the request, so "two" must change nothing for the caller.
        link.reply(ActionMethod::getTraffic, "two", id); // only logged
        QCOMPARE(first.result(), u"one"_s);
        // Answered, the entry waits for its clean-up without the answer (a reply can be megabytes).
        const auto& entry = link.callbackCompleterMap().value(id);
        // The stored completer now gives an empty text while first still gives "one": the caller
        // keeps the answer and the map has let go of it.
        QCOMPARE(std::get<Completer<QString>>(entry).future().result(), QString());

        auto late = link.getProxies();
        const QString lateId = link.lastId();
        // getProxies times out at 5000 ms and its entry goes at 5300 ms. 5100 ms lies between the
        // two, so the late reply still finds an entry but no longer a waiting caller.
        clock.advance(5100ms);
        QCOMPARE(late.result(), QString());
        link.reply(ActionMethod::getProxies, "late", lateId); // within the grace: dropped
        QCOMPARE(late.result(), QString());
        // The clock is now at 6100 ms, past the clean-up, so the same id is as unknown as the
        // made-up one below. Neither may bring an entry back.
        clock.advance(1s);
        link.reply(ActionMethod::getProxies, "later", lateId); // after the clean-up: ignored
        link.reply(ActionMethod::getProxies, "nobody", u"getProxies#unknown"_s);
        QVERIFY(!link.callbackCompleterMap().contains(lateId));
    }

    void fireAndForget()
    {
        ManualTimerSource clock;
        ClashMessage messages;
        RecordingLink link(messages, clock);
        link.resetTraffic();
        link.startLog();
        QCOMPARE(link.sent.size(), 2);
        // With nobody waiting for a result there is no fallback to send, so the field is null,
        // unlike the empty string that changeProxy sends.
        QVERIFY(link.lastRequest()["default-value"].is_null());
        // Only startLog is answered and resetTraffic is left open, so the empty map below covers
        // clean-up both after a reply and without one.
        link.reply(ActionMethod::startLog, true, link.lastId());
        clock.advance(31s);
        QVERIFY(link.callbackCompleterMap().isEmpty());
    }

    void eventsReachListenersInOrder()
    {
        ClashMessage messages;
        // Events are delivered through the event loop, so this test uses real timers and waits
        // with QTRY_COMPARE.
        QtTimerSource eventLoop;
        RecordingLink link(messages, eventLoop);
        QStringList calls;
        RecordingListener a(u"a"_s, calls);
        RecordingListener b(u"b"_s, calls);
        messages.addListener(&a);
        messages.addListener(&b);
        // a is registered twice on purpose: the list keeps duplicates, so each event reaches a, b
        // and a again.
        messages.addListener(&a);
        // Events come from the core unasked, so they carry an empty id and are told apart by the
        // method message.
        const auto event = [&](const char* text) { link.reply(ActionMethod::message, Json(std::string(text)), {}); };
        event(R"({"type":"log","data":{"LogLevel":"info","Payload":"hello"}})");
        // Type names are matched with their case: "log" above is delivered, "Log" is not.
        event(R"({"type":"Log","data":{}})");    // unknown type: dropped
        event("not json");                       // dropped
        event("");                               // ignored
        // The fraction is cut off and not rounded: 12.9 arrives as 12.
        event(R"({"type":"delay","data":{"name":"HK","url":"u","value":12.9}})");
        event(R"({"type":"loaded","data":"provider-1"})");
        QVERIFY(calls.isEmpty()); // delivered on a later turn of the event loop
        // Six events went in and three are valid: log, delay and loaded. With three registrations
        // that makes 9 calls.
        QTRY_COMPARE(calls.size(), 9);
        QCOMPARE(calls, (QStringList{u"a:log:hello"_s, u"b:log:hello"_s, u"a:log:hello"_s, u"a:delay:HK=12"_s,
                                     u"b:delay:HK=12"_s, u"a:delay:HK=12"_s, u"a:loaded:provider-1"_s,
                                     u"b:loaded:provider-1"_s, u"a:loaded:provider-1"_s}));
        // One removal takes out one registration, the first. What remains is b and then a, as the
        // order of the next event shows.
        messages.removeListener(&a);
        calls.clear();
        event(R"({"type":"loaded","data":"p2"})");
        QTRY_COMPARE(calls, (QStringList{u"b:loaded:p2"_s, u"a:loaded:p2"_s}));
        // The second registration of a needs its own removal. Both listeners are taken out before
        // they go out of scope, so messages is left with no pointer to them.
        messages.removeListener(&a);
        messages.removeListener(&b);
    }
};

QTEST_GUILESS_MAIN(TestClashHandler)
#include "tst_ClashHandler.moc"
