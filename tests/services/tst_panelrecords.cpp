// Panel records: tolerant and strict readers, writers, and the remote-configuration decoding.
#include "services/ConfigService.h"
#include "services/PanelRecords.h"
#include "support/DeepJson.h"

#include "model/RecordCodec.h"

#include <QTest>

#include <nlohmann/json.hpp>

using namespace orv;

namespace {
// Throws on malformed text, so it suits the fixed, well-formed samples of these tests.
Json parse(const char* text)
{
    return Json::parse(text);
}

// Runs a reader and turns its exception into text; an empty result means that it went through.
// PanelException has a handler of its own because its message comes from text(), while other
// exceptions give what().
QString readError(const std::function<void()>& read)
{
    try {
        read();
    } catch (const PanelException& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// A valid record that the configuration tests share: whole-number switches, two hosts, one
// complete carousel item and no campusHosts. Changing it affects the merge, decoding and DNS
// tests, which check "crisp", the number of hosts and the carousel address.
const char* kConfig = R"({"Authentication":"a","host_source":"https://site","Customer":"","crisp":"c","InviteLink":"","UpdateUrl":"https://u/update.json","notice":1,"exchange":0,"TrafficDetails":1,"OnlineTicket":0,"hosts":["https://p1","https://p2"],"Carousel":[{"Carouselimages":"i","Carouseladdress":"l"}]})";
} // namespace

// moc reads this outline; raw JSON strings in the bodies below are beyond its lexer.
#ifdef Q_MOC_RUN
class TestPanelRecords : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds its functions through what moc read here. A test or _data function added to
    // the class below must be declared here as well, or it compiles but isn't run.
    void safeToInt_data();
    void safeToInt();
    void subscriptionIsTolerant();
    void summaryPlanEqualityAndText();
    void strictReaders_data();
    void strictReaders();
    void orderKeepsOrderWhenPlanIsBad();
    void tolerantDetails();
    void remoteConfig_data();
    void remoteConfig();
    void decodeConfigData_data();
    void decodeConfigData();
    void dnsTxtAnswersJoinInOrder();
};
#else
// The class the compiler sees. Its slots must keep the names and signatures of the outline above,
// since the generated code calls them.
class TestPanelRecords : public QObject {
    Q_OBJECT
private slots:
    void safeToInt_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("expected"); // -999: none
        QTest::newRow("integer") << "5" << qint64(5);
        QTest::newRow("fraction truncates") << "12.9" << qint64(12);
        // Fractions are cut towards zero, so -1.5 gives -1 and not -2.
        QTest::newRow("negative fraction") << "-1.5" << qint64(-1);
        // Blanks around a number in text are ignored.
        QTest::newRow("text") << "\" 1024 \"" << qint64(1024);
        // Text with a 0x prefix is read as hexadecimal: 0x1f is 16 + 15 = 31.
        QTest::newRow("hex text") << "\"0x1f\"" << qint64(31);
        // A fraction is cut when it is a number but refused when it is text: 12.9 gives 12, "12.5"
        // gives nothing.
        QTest::newRow("fraction text") << "\"12.5\"" << qint64(-999);
        // A flag isn't taken for 0 or 1 here, although some of the record readers below do accept
        // one.
        QTest::newRow("flag") << "true" << qint64(-999);
        QTest::newRow("null") << "null" << qint64(-999);
        QTest::newRow("list") << "[1]" << qint64(-999);
    }
    void safeToInt()
    {
        QFETCH(QString, json);
        QFETCH(qint64, expected);
        // Having no value is folded into -999, so a row can't use -999 as a real result.
        QCOMPARE(SafeTypeConverter::safeToInt(Json::parse(json.toStdString())).value_or(-999), expected);
    }

    void subscriptionIsTolerant()
    {
        // Data that is null, a list, a text or absent reads as an empty subscription instead of an
        // error.
        for (const char* data : {R"({"data":null})", R"({"data":[1]})", R"({"data":"x"})", R"({})"}) {
            const auto info = SubscribeResponse::fromJson(parse(data)).data;
            QCOMPARE(info.u, 0);
            QCOMPARE(info.plan, Plan::empty());
            QCOMPARE(info.plan.name, QStringLiteral("Unknown plan"));
            QVERIFY(!info.subscribe_url && !info.expired_at);
        }
        // Mixes usable and unusable kinds: "1024" and 10.7 convert to 1024 and 10, the flag falls
        // back to 0, and a plan that is text becomes the empty plan.
        const auto info = SubscribeInfo::fromJson(parse(R"({"u":"1024","d":10.7,"transfer_enable":true,"plan":"x","subscribe_url":"https://s","reset_day":"3","expired_at":1700000000})"));
        QCOMPARE(info.u, 1024);
        QCOMPARE(info.d, 10);
        QCOMPARE(info.transfer_enable, 0);
        QCOMPARE(info.plan, Plan::empty());
        QCOMPARE(info.reset_day, std::optional<qint64>(3));
        // A plan that is an object but lacks a name gets a different fallback from the empty
        // plan's "Unknown plan".
        QCOMPARE(SubscribeInfo::fromJson(parse(R"({"plan":{"id":"7"}})")).plan.name, QStringLiteral("未知套餐"));
        // A reader handed the catalog's name gives it to the empty plan only.
        QCOMPARE(SubscribeResponse::fromJson(parse(R"({"data":{"u":1}})"), QStringLiteral("Kein Tarif")).data.plan.name, QStringLiteral("Kein Tarif"));
        QCOMPARE(SubscribeInfo::fromJson(parse(R"({"plan":"x"})"), QStringLiteral("Kein Tarif")).plan.name, QStringLiteral("Kein Tarif"));
        // A name sent by the panel wins over the one handed in.
        QCOMPARE(SubscribeInfo::fromJson(parse(R"({"plan":{"id":7,"name":"Pro"}})"), QStringLiteral("Kein Tarif")).plan.name, QStringLiteral("Pro"));
        // Compares the whole text, so the order of the keys counts too. The values are written as
        // converted, "1024" as 1024, and a missing month price is written as null.
        QCOMPARE(QString::fromStdString(info.toJson().dump()),
                 QStringLiteral(R"({"expired_at":1700000000,"u":1024,"d":10,"transfer_enable":0,)"
                                R"("plan":{"id":0,"name":"Unknown plan","month_price":null},)"
                                R"("subscribe_url":"https://s","reset_day":3})"));
    }

    void summaryPlanEqualityAndText()
    {
        const Plan a = Plan::fromJson(parse(R"({"id":2,"name":"Pro"})"));
        // An id given as text and a null price equal a numeric id and an absent price, because
        // equality works on the values after reading.
        const Plan b = Plan::fromJson(parse(R"({"id":"2","name":"Pro","month_price":null})"));
        QCOMPARE(a, b);
        QCOMPARE(a.toString(), QStringLiteral("Plan(id: 2, name: Pro, monthPrice: null)"));
        QVERIFY(a != Plan::fromJson(parse(R"({"id":2,"name":"Pro","month_price":1})")));
    }

    void strictReaders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("fails");
        // Flags stand for 1 and 0 in a plan list, and the price 19.99 is cut to 19.
        QTest::newRow("plan list with flags") << "plans" << R"({"data":[{"id":1,"group_id":1,"name":"a","show":true,"renew":false,"created_at":0,"updated_at":0,"month_price":19.99}]})" << false;
        // The text "1" is refused for show, though the flag in the row above is accepted.
        QTest::newRow("plan list with text show") << "plans" << R"({"data":[{"id":1,"group_id":1,"name":"a","show":"1","renew":1,"created_at":0,"updated_at":0}]})" << true;
        QTest::newRow("plan list element no object") << "plans" << R"({"data":[1]})" << true;
        QTest::newRow("order with text amount") << "orders" << R"({"data":[{"total_amount":"100"}]})" << true;
        // An order's total isn't cut like a plan's price; a fraction is an error.
        QTest::newRow("order with fraction amount") << "orders" << R"({"data":[{"total_amount":1.5}]})" << true;
        // Absent fields are allowed: the status reads as 0 and the plan as the default one.
        QTest::newRow("order without status or plan") << "orders" << R"({"data":[{"trade_no":"t"}]})" << false;
        // The balance is required, so leaving it out is an error and not 0.
        QTest::newRow("user info missing balance") << "user" << R"({"data":{"email":"e","commission_balance":0}})" << true;
        QTest::newRow("ticket with text updated_at") << "ticket" << R"({"id":1,"updated_at":"1"})" << true;
        // An entry of the message list that isn't an object becomes an empty message, which keeps
        // the list's length and the positions of the others.
        QTest::newRow("ticket with text message") << "ticket" << R"({"id":1,"message":["x",{"message":"m","is_me":true}]})" << false;
        // Differs from the complete row below just in the missing user_id, so the failure can be
        // put down to that field.
        QTest::newRow("traffic log without user_id") << "traffic" << R"({"u":1,"d":2,"record_at":3,"server_rate":"1"})" << true;
        QTest::newRow("traffic log complete") << "traffic" << R"({"u":1,"d":2,"record_at":3,"user_id":4,"server_rate":"1"})" << false;
    }
    void strictReaders()
    {
        QFETCH(QString, kind);
        QFETCH(QString, json);
        QFETCH(bool, fails);
        // Parsed outside readError(), so a malformed row shows up as a broken test and not as a
        // refusal by the reader.
        const Json doc = Json::parse(json.toStdString());
        // In the failing rows the reader throws before the comparisons are reached. A failed
        // QCOMPARE in here leaves just the lambda, but Qt Test has recorded it by then.
        const QString error = readError([&] {
            if (kind == u"plans") {
                const auto plans = PlanResponse::fromJson(doc);
                QCOMPARE(plans.data[0].show, 1);
                QCOMPARE(plans.data[0].renew, 0);
                QCOMPARE(plans.data[0].month_price, std::optional<qint64>(19));
            } else if (kind == u"orders") {
                const auto order = OrderResponse::fromJson(doc).data[0];
                QCOMPARE(order.status, 0);
                QCOMPARE(order.plan.name, QStringLiteral("未知套餐"));
                QCOMPARE(order.plan.transfer_enable, std::optional<qint64>(0));
            } else if (kind == u"user") {
                UserInfoResponse::fromJson(doc);
            } else if (kind == u"ticket") {
                const auto ticket = fromJson<Ticket>(doc);
                QCOMPARE(ticket.message->size(), 2);
                QCOMPARE(ticket.message->at(0), TicketMessage{});
                QVERIFY(ticket.message->at(1).is_me);
            } else {
                fromJson<TrafficLog>(doc);
            }
        });
        // Success and failure are told apart by the text alone: an empty error means that the
        // record was read.
        QCOMPARE(!error.isEmpty(), fails);
        // Both failing plan rows give this one message, whether a field or a whole element was
        // wrong.
        if (kind == u"plans" && fails)
            QCOMPARE(error, QStringLiteral("Exception: 解析套餐数据失败"));
    }

    void orderKeepsOrderWhenPlanIsBad()
    {
        // The plan has "show": true, which a plan list accepts but the plan inside an order does
        // not. The order itself must still be read, with the default plan in place of the bad one.
        const auto order = Order::fromJson(parse(R"({"trade_no":"t","plan":{"id":1,"group_id":1,"name":"n","show":true,"renew":1,"created_at":0,"updated_at":0}})"));
        QCOMPARE(order.plan, catalog::Plan::defaultPlan());
        const Json written = order.toJson();
        // The trade number and the plan were the only fields given, yet 23 members are written, so
        // absent fields appear in the output too. The plan is the last of them.
        QCOMPARE(written.size(), std::size_t(23));
        QVERIFY(written.back()["name"] == Json("未知套餐"));
    }

    void tolerantDetails()
    {
        // The number 123 becomes text, the text "42" a number and the flag a 1, while the fraction
        // 4.5 falls back to 0 and isn't cut to 4.
        const auto code = fromJson<InviteCode>(parse(R"({"code":123,"created_at":"42","pv":true,"status":4.5})"));
        QCOMPARE(code.code, QStringLiteral("123"));
        QCOMPARE(code.created_at, 42);
        QCOMPARE(code.pv, 1);
        QCOMPARE(code.status, 0);
        QCOMPARE(fromJson<InviteCode>(parse(R"({"created_at":4.5})")).created_at, 0);

        // The two prices show the rule of safeToInt(): the text "12.5" gives no price, the number
        // 100.9 gives 100.
        const auto detail = PlanDetail::fromJson(parse(R"({"id":"3","name":7,"renew":true,"month_price":"12.5","year_price":100.9})"));
        QCOMPARE(detail.id, 3);
        QCOMPARE(detail.name, QStringLiteral("7"));
        QCOMPARE(detail.renew, 1);
        QVERIFY(!detail.month_price);
        QCOMPARE(detail.year_price, std::optional<qint64>(100));
        // Something that isn't an object still yields a record, marked by this name, instead of an
        // exception.
        QCOMPARE(PlanDetail::fromJson(parse("[1]")).name, QStringLiteral("解析失败"));

        // Unlike the strict order reader above, this one takes an amount given as text, and it
        // cuts the status 3.2 to 3.
        const auto order = OrderDetail::fromJson(parse(R"({"total_amount":"990","status":3.2,"plan":{"id":1},"surplus_order_ids":[1,2]})"));
        QCOMPARE(order.total_amount, 990);
        QCOMPARE(order.status, 3);
        QVERIFY(order.plan && order.surplus_order_ids);
        // Tolerance ends at the nested values: a plan or a list of surplus orders of the wrong
        // kind is an error.
        QVERIFY(!readError([] { OrderDetail::fromJson(parse(R"({"plan":"x"})")); }).isEmpty());
        QVERIFY(!readError([] { OrderDetail::fromJson(parse(R"({"surplus_order_ids":1})")); }).isEmpty());

        // Fees are kept as text whichever way they are sent, so the numbers 100 and 2.5 read as
        // "100" and "2.5".
        const auto method = PaymentMethod::fromJson(parse(R"({"id":"2","handling_fee_fixed":100,"handling_fee_percent":2.5})"));
        QCOMPARE(method.id, 2);
        // An absent name reads as empty text and isn't an error.
        QCOMPARE(method.name, QString());
        QCOMPARE(method.handling_fee_fixed, std::optional<QString>(QStringLiteral("100")));
        QCOMPARE(method.handling_fee_percent, std::optional<QString>(QStringLiteral("2.5")));
    }

    void remoteConfig_data()
    {
        QTest::addColumn<QString>("patch"); // merged over a valid record
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid") << "{}" << true;
        QTest::newRow("campus hosts null") << R"({"campusHosts":null})" << true;
        QTest::newRow("notice as text") << R"({"notice":"1"})" << false;
        // 1.0 is a floating-point number in JSON, so it is refused although its value is whole.
        QTest::newRow("notice with fraction") << R"({"notice":1.0})" << false;
        QTest::newRow("no authentication") << R"({"Authentication":null})" << false;
        // One element that isn't text makes the whole record invalid; it isn't skipped.
        QTest::newRow("host of another type") << R"({"hosts":[1]})" << false;
        // The item lacks Carouseladdress, and a carousel item needs both of its fields.
        QTest::newRow("carousel item incomplete") << R"({"Carousel":[{"Carouselimages":"i"}]})" << false;
    }
    void remoteConfig()
    {
        QFETCH(QString, patch);
        QFETCH(bool, valid);
        Json doc = parse(kConfig);
        // A merge replaces lists as a whole, so the patch {"hosts":[1]} leaves that single element
        // and not three.
        doc.merge_patch(Json::parse(patch.toStdString()));
        if (patch.contains(u"Authentication"))
            doc.erase("Authentication");
        const QString error = readError([&] {
            const auto config = RemoteConfig::fromJson(doc);
            // Reached in the valid rows alone. The sample has no campusHosts, which must read as
            // an empty list and not as an error.
            QVERIFY(config.campusHosts.isEmpty());
            QCOMPARE(config.hosts.size(), 2);
            QCOMPARE(config.carousel.at(0).Carouseladdress, QStringLiteral("l"));
        });
        QCOMPARE(error.isEmpty(), valid);
    }

    void decodeConfigData_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("decodes");
        // The body may be the JSON itself or its base64 form; this is the second form of the same
        // sample.
        const QByteArray b64 = QByteArray(kConfig).toBase64();
        // Blanks and line ends around the base64 text must not stop it from decoding.
        QTest::newRow("base64 in blanks") << QString::fromLatin1("  \n" + b64 + "\r\n ") << true;
        QTest::newRow("plain JSON") << QString::fromLatin1(kConfig) << true;
        // Valid JSON isn't enough: the top level has to be an object, in the plain form here and
        // in the base64 form of the next row.
        QTest::newRow("JSON list") << "[1,2]" << false;
        QTest::newRow("base64 of a list") << QString::fromLatin1(QByteArray("[1]").toBase64()) << false;
        // The byte 0xff can't occur in UTF-8, so the base64 decodes but the text inside it is
        // refused.
        QTest::newRow("base64 of bad UTF-8") << QString::fromLatin1(QByteArray("{\"a\":\"\xff\"}").toBase64()) << false;
        QTest::newRow("garbage") << "not a config" << false;
        // An object holding 200,000 nested lists is far past the depth that is accepted. It is
        // tried plain and as base64, so the bound has to hold on both ways in.
        const QByteArray deep = "{\"hosts\":" + test::nestedArrays(200'000) + "}";
        QTest::newRow("nested past the bound") << QString::fromLatin1(deep) << false;
        QTest::newRow("base64 of one nested past the bound") << QString::fromLatin1(deep.toBase64()) << false;
    }
    void decodeConfigData()
    {
        QFETCH(QString, body);
        QFETCH(bool, decodes);
        // The body is handed over as a JSON text value, not as a parsed document, so the decoder
        // has to parse it itself.
        const auto object = ConfigService::_decodeConfigData(Json(body.toStdString()));
        QCOMPARE(object.has_value(), decodes);
        if (decodes)
            QVERIFY((*object)["crisp"] == Json("c"));
    }

    void dnsTxtAnswersJoinInOrder()
    {
        const std::string b64 = QByteArray(kConfig).toBase64().toStdString();
        // Cut after 10 and 20 characters, so no piece decodes to the whole record by itself; the
        // pieces have to be joined in order.
        const std::string a = b64.substr(0, 10), b = b64.substr(10, 10), c = b64.substr(20);
        Json reply = Json::object();
        reply["Status"] = 0;
        // The type 5 answer has to be passed over. The first type 16 answer holds two quoted
        // pieces, and joining must drop the quotes and the blank between them: a + b from this
        // answer, then c from the next.
        reply["Answer"] = Json::array({{{"type", 5}, {"data", "alias."}},
                                       {{"type", 16}, {"data", "\"" + a + "\" \"" + b + "\""}},
                                       {{"type", 16}, {"data", "\"" + c + "\""}}});
        const auto config = ConfigService::_processDnsTxtResponse(reply);
        QVERIFY(config);
        QCOMPARE(config->crisp, QStringLiteral("c"));
        // Nothing comes back when no type 16 answer is present, when its data isn't text, or when
        // there is no answer list at all; none of the three may throw.
        QVERIFY(!ConfigService::_processDnsTxtResponse(parse(R"({"Status":0,"Answer":[{"type":5,"data":"x"}]})")));
        QVERIFY(!ConfigService::_processDnsTxtResponse(parse(R"({"Status":0,"Answer":[{"type":16,"data":1}]})")));
        QVERIFY(!ConfigService::_processDnsTxtResponse(parse(R"({"Status":0})")));
    }
};
#endif

QTEST_GUILESS_MAIN(TestPanelRecords)
#include "tst_panelrecords.moc"
