// The notice centre, the ticket list and a ticket's thread as view-models against the demo
// panel process: what they fetch and show, the two-second guards, the form fields a new ticket
// sends, confirmations, the load's three attempts, and panel answers of false that are no
// success.
#include "SupportTestSupport.h"
#include "support/RecordingPagePorts.h"
#include "support/TestTime.h"

#include "l10n/AppLocalizations.h"
#include "screens/panel/support/NoticePageModel.h"
#include "screens/panel/support/TicketDetailViewModel.h"
#include "screens/panel/support/TicketListViewModel.h"

#include <QSignalSpy>
#include <QUrlQuery>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

namespace {
// Kept as a QString and converted at each use, while the ticket path is already a std::string. The
// list and the detail model both load from kTicketFetch, so a fault or a request count on that
// path covers whichever of the two the case has made.
const QString kNotices = u"/api/v1/user/notice/fetch"_s;
const std::string kTicketFetch = "/api/v1/user/ticket/fetch";
} // namespace

// Runs the view-models without any page: dialogs answer from a preset value, while snack bars and
// routes are recorded. Time comes from two hand-moved sources that must not be mixed up. `now` is
// what the models read for their two-second guards, and `clock` drives the waits between the
// detail load's attempts. The panel itself is a real process, so the delays it is told to make
// pass in real time.
class TstSupportViewModels : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoPanelProcess> panel;
    // The panel client, pointed at the demo panel.
    QtTimerSource panelClock;
    // Declared after panelClock so that it is destroyed first, as it is built on that timer
    // source. `api` points into this object and dangles once it is replaced, so init() sets both
    // together.
    std::unique_ptr<PanelServices> panelServices;
    ApiService* api = nullptr;
    std::unique_ptr<orvtest::RecordingPagePorts> ports;
    AnsweringDialogs dialogs;
    ManualTimerSource clock;
    qint64 now = 1'000'000;

    // The lambda reads `now` through `this` at the moment the model asks, so a case moves a
    // model's guard simply by adding to `now`, even long after the model was made. The context
    // hands out plain pointers to members, so a model must not outlive its case.
    PageContext context()
    {
        return PageContext{.api = api, .ports = ports.get(), .dialogs = &dialogs, .timers = &clock,
                           .nowMs = [this] { return now; }};
    }
    // The model gets its context before the caller sees it and starts no load that the cases would
    // count, so a case can still set a fault, a ticket id or a reply text first.
    template <class VM> std::unique_ptr<VM> make()
    {
        auto vm = std::make_unique<VM>();
        vm->setContext(context());
        return vm;
    }
    // The texts in the order they were shown. Cases compare the whole list, so a surplus snack bar
    // fails them as surely as a missing one.
    QStringList snackTexts() const
    {
        QStringList out;
        for (const auto& s : ports->snacks)
            out << s.text;
        return out;
    }

private slots:
    void initTestCase()
    {
        // Loaded before any case or data function runs, because the expected texts, including
        // those built in the _data functions, are taken from appLocalizations().
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        panel = std::make_unique<DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
    }
    // Qt Test calls this before each data row as well as before each plain case, so rows share no
    // panel state, recorded ports or sign-in.
    void init()
    {
        panel->reset(true);
        panelServices = std::make_unique<PanelServices>(panelClock);
        api = &panelServices->api;
        QVERIFY(signIn(*panelServices, *panel));
        ports = std::make_unique<orvtest::RecordingPagePorts>();
        // With no answer set, a form counts as dismissed. A leftover answer would let the next
        // case's form send something.
        dialogs.answer.reset();
        dialogs.forms = 0;
        dialogs.messages.clear();
        // `now` is never set back, only moved on: the first case starts at 1,100,000. No press of
        // an earlier case can therefore lie within two seconds of this one.
        now += 100'000;
        // The second reset comes after the sign-in, so the cases count requests and set faults
        // from a clean start. It leaves the session usable, since the cases go on to make
        // signed-in calls.
        panel->reset();
    }

    // --- notices --------------------------------------------------------------------------

    void noticesShowTheVisibleOnesCollapsed()
    {
        auto vm = make<NoticePageModel>();
        // A new model already reports loading before its first fetch, so a page opens on its
        // loading state and not on an empty list.
        QVERIFY(vm->isLoading());
        QVERIFY(!run(asDone(vm->fetchNotices())).error);
        QVERIFY(!vm->isLoading() && !vm->isRefreshing() && !vm->hasError());
        const auto& rows = vm->notices()->rows();
        QCOMPARE(rows.size(), 2); // the third has show 0
        QCOMPARE(rows[0].value(u"title"_s).toString(), u"Welcome to the demo panel"_s);
        QVERIFY(!rows[0].value(u"html"_s).toBool());
        QVERIFY(rows[1].value(u"html"_s).toBool());
        QVERIFY(!rows[0].value(u"date"_s).toString().isEmpty());
        vm->toggleExpanded(1);
        QVERIFY(vm->notices()->rows()[1].value(u"expanded"_s).toBool());
        vm->toggleExpanded(1);
        QVERIFY(!vm->notices()->rows()[1].value(u"expanded"_s).toBool());
        // Index 9 lies past the two rows; the call has to return without touching the list.
        vm->toggleExpanded(9); // no such card: nothing
    }

    void refreshWithinTwoSecondsSendsNothing()
    {
        auto vm = make<NoticePageModel>();
        QVERIFY(!run(asDone(vm->fetchNotices())).error);
        vm->toggleExpanded(0);
        // 1500 ms after the first load is inside the window, so this call is refused with a snack
        // bar and no request. The refusal must not restart the window: the later step of 500 ms
        // brings the total to exactly 2000 since the load that went through, and that is already
        // enough.
        now += 1500;
        QVERIFY(!run(asDone(vm->fetchNotices())).error);
        QCOMPARE(panel->requestsTo(kNotices.toStdString()).size(), std::size_t(1));
        QCOMPARE(snackTexts(), QStringList{appLocalizations().noRefresh()});
        QCOMPARE(ports->snacks.first().duration, Millis(4000));
        QVERIFY(vm->notices()->rows()[0].value(u"expanded"_s).toBool()); // nothing changed
        // After two seconds it reloads and every card starts collapsed again.
        now += 500;
        QVERIFY(!run(asDone(vm->fetchNotices())).error);
        QCOMPARE(panel->requestsTo(kNotices.toStdString()).size(), std::size_t(2));
        QVERIFY(!vm->notices()->rows()[0].value(u"expanded"_s).toBool());
    }

    void failedNoticeLoadShowsTheCleanedText_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("panel message") << u"{\"message\":\"Exception: 公告服务维护中\"}"_s << 500;
        // This row and the next answer with status 200 but a wrong type: `show` as a string, then
        // `title` as a number. One such field fails the whole load; the notice is not skipped or
        // converted.
        QTest::newRow("show as text") << u"{\"data\":[{\"title\":\"x\",\"show\":\"1\"}]}"_s << 200;
        QTest::newRow("number title") << u"{\"data\":[{\"title\":3,\"show\":1}]}"_s << 200;
    }
    void failedNoticeLoadShowsTheCleanedText()
    {
        QFETCH(QString, body);
        QFETCH(int, status);
        auto vm = make<NoticePageModel>();
        // A good load comes first so that there are two cards to keep when the second one fails.
        QVERIFY(!run(asDone(vm->fetchNotices())).error);
        panel->fault({{"path", kNotices.toStdString()}, {"status", status}, {"body", body.toStdString()}});
        // Without this step the guard would refuse the second fetch, the fault would never be met
        // and hasError() would stay false.
        now += 2000;
        // A failed load still ends its task without an error. The failure shows only in the
        // model's own state, which is why hasError() is checked separately.
        QVERIFY(!run(asDone(vm->fetchNotices())).error);
        QVERIFY(vm->hasError());
        QVERIFY(!vm->errorMessage().isEmpty());
        QVERIFY(!vm->errorMessage().contains(u"Exception: "_s));
        QVERIFY(!vm->isLoading());
        // The cards of the last good load stay behind the error view.
        QCOMPARE(vm->notices()->count(), 2);
    }

    // --- ticket list ----------------------------------------------------------------------

    void listShowsTheSeededTickets()
    {
        auto vm = make<TicketListViewModel>();
        QVERIFY(!run(asDone(vm->fetchTickets())).error);
        const auto& rows = vm->tickets()->rows();
        QCOMPARE(rows.size(), 2);
        // Level and status texts are expected in Chinese although the English locale is loaded, so
        // taking them from the localizations would break this case.
        QCOMPARE(rows[0].value(u"levelText"_s).toString(), u"中"_s);
        QCOMPARE(rows[0].value(u"status"_s).toInt(), 0);
        QCOMPARE(rows[1].value(u"statusText"_s).toString(), u"已处理"_s);
    }

    void createSendsTheTrimmedFormAndRefetches()
    {
        auto vm = make<TicketListViewModel>();
        // Blanks and line breaks at the ends must go, while the spaces inside stay. The ampersand
        // shows that values are encoded: sent raw, it would end the message field after the first
        // word.
        dialogs.answer = QVariantMap{{u"subject"_s, u"  新问题 "_s}, {u"level"_s, 2}, {u"content"_s, u"\n详情 & more\n"_s}};
        QVERIFY(!run(asDone(vm->runCreate(nullptr))).error);
        QCOMPARE(dialogs.forms, 1);
        const Json saves = panel->requestsTo("/api/v1/user/ticket/save");
        QCOMPARE(saves.size(), std::size_t(1));
        // Only the start of the header is compared, so a charset after the type is allowed.
        QVERIFY(saves[0]["headers"]["Content-Type"].get<std::string>().find("application/x-www-form-urlencoded") == 0);
        // QUrlQuery does not read a plus sign as a space, though form encoding may write one. The
        // replacement runs before decoding, so a real plus, sent as %2B, would survive it.
        const QUrlQuery form(QString::fromStdString(saves[0]["body"].get<std::string>()).replace(u'+', u' '));
        QCOMPARE(form.queryItemValue(u"subject"_s, QUrl::FullyDecoded), u"新问题"_s);
        QCOMPARE(form.queryItemValue(u"level"_s), u"2"_s);
        // The dialog's `content` goes out under the name `message`.
        QCOMPARE(form.queryItemValue(u"message"_s, QUrl::FullyDecoded), u"详情 & more"_s);
        QCOMPARE(panel->requestsTo(kTicketFetch).size(), std::size_t(1));
        // Two seeded tickets and the new one. The list was not loaded before, so the single fetch
        // counted above is the one made after the save.
        QCOMPARE(vm->tickets()->count(), 3);
        QCOMPARE(snackTexts(), QStringList{appLocalizations().ticketCreatedSuccessfully()});
        QVERIFY(!vm->isCreating());
    }

    void createOutcomes_data()
    {
        QTest::addColumn<QVariant>("answer");   // the dialog's answer; invalid: dismissed
        QTest::addColumn<QString>("reply");     // a fault body of the save, or empty
        QTest::addColumn<bool>("sends");
        QTest::addColumn<QString>("snack");
        const QVariant form = QVariantMap{{u"subject"_s, u"t"_s}, {u"level"_s, 0}, {u"content"_s, u"c"_s}};
        QTest::newRow("cancelled") << QVariant(false) << QString() << false << QString();
        QTest::newRow("dismissed") << QVariant() << QString() << false << QString();
        QTest::newRow("blank title") << QVariant(QVariantMap{{u"subject"_s, u"  "_s}, {u"level"_s, 0}, {u"content"_s, u"c"_s}})
                                     << QString() << false << QString();
        // An answer of false is passed over in silence here, whereas a reply or a close answered
        // with false shows a failure text.
        QTest::newRow("answered false") << form << u"{\"data\":false}"_s << true << QString();
        QTest::newRow("refused") << form << u"{\"message\":\"工单数量已达上限\"}"_s << true << u"创建工单失败: 工单数量已达上限"_s;
    }
    void createOutcomes()
    {
        QFETCH(QVariant, answer);
        QFETCH(QString, reply);
        QFETCH(bool, sends);
        QFETCH(QString, snack);
        // An invalid answer is left unset, which is how the dialog reports a dismissal; a plain
        // false stands for the cancel button.
        if (answer.isValid())
            dialogs.answer = answer;
        if (!reply.isEmpty())
            panel->fault({{"path", "/api/v1/user/ticket/save"}, {"status", reply.contains(u"message"_s) ? 422 : 200},
                          {"body", reply.toStdString()}});
        auto vm = make<TicketListViewModel>();
        QVERIFY(!run(asDone(vm->runCreate(nullptr))).error);
        QCOMPARE(panel->requestsTo("/api/v1/user/ticket/save").size(), std::size_t(sends ? 1 : 0));
        // No answer but true refreshes the list.
        QCOMPARE(panel->requestsTo(kTicketFetch).size(), std::size_t(0));
        QCOMPARE(snackTexts(), snack.isEmpty() ? QStringList() : QStringList{snack});
        QVERIFY(!vm->isCreating());
        // The guard was taken even so: a second try within two seconds shows no form.
        now += 1000;
        QVERIFY(!run(asDone(vm->runCreate(nullptr))).error);
        // Still the one form of the first try. The second came 1000 ms later and was stopped
        // before the dialog, not after it.
        QCOMPARE(dialogs.forms, 1);
    }

    void closeIsConfirmedAndSharesTheGuardWithCreate()
    {
        auto vm = make<TicketListViewModel>();
        dialogs.answer = false;
        QVERIFY(!run(asDone(vm->runClose(1))).error);
        QCOMPARE(dialogs.messages.size(), 1);
        const auto& l = appLocalizations();
        // The recorded message is the title, the text and the confirm label joined by bars.
        QCOMPARE(dialogs.messages.first(), l.closeTicket() + u'|' + l.confirmCloseTicket() + u'|' + l.confirm());
        QVERIFY(panel->requestsTo("/api/v1/user/ticket/close").empty());
        // Create, then close at once: the close is refused without a word.
        now += 2000;
        dialogs.answer = QVariantMap{{u"subject"_s, u"t"_s}, {u"level"_s, 1}, {u"content"_s, u"c"_s}};
        QVERIFY(!run(asDone(vm->runCreate(nullptr))).error);
        dialogs.answer = true;
        QVERIFY(!run(asDone(vm->runClose(1))).error);
        // The count stays at one because the guard is asked before the dialog: the user is not
        // made to confirm a close that would then be refused.
        QCOMPARE(dialogs.messages.size(), 1);
        now += 2000;
        QVERIFY(!run(asDone(vm->runClose(1))).error);
        QCOMPARE(panel->requestsTo("/api/v1/user/ticket/close").size(), std::size_t(1));
        QCOMPARE(vm->tickets()->rows()[0].value(u"statusText"_s).toString(), u"已关闭"_s);
        QCOMPARE(snackTexts().last(), l.ticketClosed());
    }

    void returningFromATicketRefetches()
    {
        auto vm = make<TicketListViewModel>();
        QVERIFY(!run(asDone(vm->runOpen(2))).error);
        QCOMPARE(ports->routes.size(), 1);
        QCOMPARE(ports->routes.first().route, u"/ticket_detail"_s);
        QCOMPARE(ports->routes.first().argument.toLongLong(), 2);
        // Polled, because the refetch may still be on its way when runOpen() ends. Nothing was
        // fetched before, so the one request is the refetch.
        QTRY_COMPARE(panel->requestsTo(kTicketFetch).size(), std::size_t(1));
    }

    void listFailureShowsTheTextAsThrown()
    {
        panel->fault({{"path", kTicketFetch}, {"status", 500}, {"body", "{\"message\":\"Exception: 服务器错误\"}"}});
        auto vm = make<TicketListViewModel>();
        QVERIFY(!run(asDone(vm->fetchTickets())).error);
        QVERIFY(vm->hasError());
        // Unlike the notice centre and the ticket detail, the list keeps the "Exception: " prefix
        // in its error text.
        QVERIFY(vm->errorMessage().contains(u"Exception: "_s));
    }

    // --- ticket detail --------------------------------------------------------------------

    void detailLoadsTheThread()
    {
        const qint64 id = addTicket(*panel, {{"subject", "线程"}, {"level", 2},
                                            {"messages", {{{"is_me", true}, {"message", "我的"}}, {{"is_me", false}, {"message", "客服"}}}}});
        QVERIFY(id > 0);
        auto vm = make<TicketDetailViewModel>();
        vm->setTicketId(id);
        // The manual clock is handed to run() because the detail load waits on it between
        // attempts; real time alone would never end those waits.
        QVERIFY(!run(asDone(vm->fetchTicketDetail()), &clock).error);
        QVERIFY(vm->hasTicket() && vm->isOpen());
        QCOMPARE(vm->subject(), u"线程"_s);
        QCOMPARE(vm->levelText(), u"高"_s);
        QCOMPARE(vm->messages()->count(), 2);
        QVERIFY(vm->messages()->rows()[0].value(u"isMe"_s).toBool());
        QVERIFY(!vm->messages()->rows()[1].value(u"isMe"_s).toBool());
    }

    void detailTriesThreeTimesASecondApart()
    {
        panel->fault({{"path", kTicketFetch}, {"status", 500}, {"body", "{\"message\":\"Exception: 维护中\"}"}});
        auto vm = make<TicketDetailViewModel>();
        vm->setTicketId(1);
        const Millis before = clock.now();
        QVERIFY(!run(asDone(vm->fetchTicketDetail()), &clock).error);
        QCOMPARE(panel->requestsTo(kTicketFetch).size(), std::size_t(3));
        // Three attempts have two waits of 1000 ms between them, so 2000 in all: no wait follows
        // the last failure.
        QCOMPARE(clock.now() - before, Millis(2000));
        QVERIFY(vm->hasError());
        QCOMPARE(vm->errorMessage(), u"维护中"_s);
        // A panel that answers again: one attempt is enough.
        panel->reset();
        QVERIFY(!run(asDone(vm->fetchTicketDetail()), &clock).error);
        QVERIFY(!vm->hasError() && vm->hasTicket());
    }

    void replyReloadsTheThread()
    {
        auto vm = make<TicketDetailViewModel>();
        vm->setTicketId(1);
        QVERIFY(!run(asDone(vm->fetchTicketDetail()), &clock).error);
        const int before = vm->messages()->count();
        vm->setReplyText(u"  仍然超时  "_s);
        QVERIFY(!run(asDone(vm->runReply()), &clock).error);
        const Json replies = panel->requestsTo("/api/v1/user/ticket/reply");
        QCOMPARE(replies.size(), std::size_t(1));
        // A reply goes out as JSON with a numeric id, while a new ticket is sent as a form.
        const Json body = Json::parse(replies[0]["body"].get<std::string>());
        QVERIFY(body["message"] == "仍然超时");
        QVERIFY(body["id"] == 1);
        QCOMPARE(vm->replyText(), QString());
        // One reply lengthens the demo panel's thread by two messages, so the count grows by two,
        // not one.
        QCOMPARE(vm->messages()->count(), before + 2);
        QVERIFY(!vm->isSubmitting());
    }

    void replyOutcomes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<QString>("snack");
        const QString failed = appLocalizations().replyFailed();
        // Status 0 means that no fault is set. Blank text has to stop before the request, and
        // without a message.
        QTest::newRow("blanks") << u"   "_s << 0 << QString() << false << QString();
        QTest::newRow("answered false") << u"hi"_s << 200 << u"{\"data\":false}"_s << true << failed;
        // The text is built in layers: the localized failure, a full-width colon, the call's own
        // Chinese prefix, then the panel's message with "Exception: " removed.
        QTest::newRow("refused") << u"hi"_s << 400 << u"{\"message\":\"Exception: 工单已关闭\"}"_s << true
                                 << failed + u"：回复工单失败: 工单已关闭"_s;
    }
    void replyOutcomes()
    {
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, sends);
        QFETCH(QString, snack);
        if (status)
            panel->fault({{"path", "/api/v1/user/ticket/reply"}, {"status", status}, {"body", body.toStdString()}});
        auto vm = make<TicketDetailViewModel>();
        vm->setTicketId(1);
        vm->setReplyText(text);
        QVERIFY(!run(asDone(vm->runReply()), &clock).error);
        QCOMPARE(panel->requestsTo("/api/v1/user/ticket/reply").size(), std::size_t(sends ? 1 : 0));
        QCOMPARE(vm->replyText(), text); // kept to try again
        QCOMPARE(snackTexts(), snack.isEmpty() ? QStringList() : QStringList{snack});
        if (!snack.isEmpty())
            QCOMPARE(ports->snacks.first().tone, SnackTone::red);
        // The thread was not loaded in this case, so an empty record shows that a failed reply
        // starts no reload.
        QVERIFY(panel->requestsTo(kTicketFetch).empty());
    }

    void oneReplyAtATime()
    {
        // The delay is real time in the panel, which keeps the first reply in flight while the
        // second is tried.
        panel->fault({{"path", "/api/v1/user/ticket/reply"}, {"delay_ms", 1500}});
        auto vm = make<TicketDetailViewModel>();
        vm->setTicketId(1);
        vm->setReplyText(u"once"_s);
        vm->submitReply();
        QTRY_VERIFY(vm->isSubmitting());
        // The send key while the first is in flight, even after the guard's window.
        now += 5000;
        vm->submitReply();
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isSubmitting(), 20000);
        QCOMPARE(panel->requestsTo("/api/v1/user/ticket/reply").size(), std::size_t(1));
        // Reply right after a close attempt: refused by the shared guard.
        now += 5000;
        vm->setTicketId(2);
        // The close takes the guard at this value of `now`. The reply below comes at the same
        // value, so it is refused and the count stays at one.
        QVERIFY(!run(asDone(vm->runClose()), &clock).error);
        vm->setReplyText(u"again"_s);
        QVERIFY(!run(asDone(vm->runReply()), &clock).error);
        QCOMPARE(panel->requestsTo("/api/v1/user/ticket/reply").size(), std::size_t(1));
    }

    void closeOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("pops");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("tone");
        const auto& l = appLocalizations();
        QTest::newRow("closed") << 0 << QString() << true << l.ticketClosed() << int(SnackTone::success);
        QTest::newRow("answered false") << 200 << u"{\"data\":false}"_s << false << l.failedToCloseTicket() << int(SnackTone::red);
        QTest::newRow("refused") << 400 << u"{\"message\":\"Exception: 无权限\"}"_s << false
                                 << l.failedToCloseTicket() + u"：无权限"_s << int(SnackTone::red);
    }
    void closeOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, pops);
        QFETCH(QString, snack);
        QFETCH(int, tone);
        if (status)
            panel->fault({{"path", "/api/v1/user/ticket/close"}, {"status", status}, {"body", body.toStdString()}});
        auto vm = make<TicketDetailViewModel>();
        vm->setTicketId(1);
        QSignalSpy popped(vm.get(), &TicketDetailViewModel::popRequested);
        // No dialog answer is set, yet the first row closes the ticket: this model sends the close
        // without the confirmation that the list asks for.
        QVERIFY(!run(asDone(vm->runClose()), &clock).error);
        QCOMPARE(popped.size(), pops ? 1 : 0);
        // Tested first, since reading the first entry of an empty spy is not allowed.
        if (pops)
            QCOMPARE(popped.first().first(), QVariant(true));
        QCOMPARE(snackTexts(), QStringList{snack});
        QCOMPARE(int(ports->snacks.first().tone), tone);
    }

    void resultsAfterDisposeAreDropped()
    {
        panel->fault({{"path", kTicketFetch}, {"delay_ms", 800}});
        auto vm = make<TicketDetailViewModel>();
        vm->setTicketId(1);
        vm->refresh();
        QVERIFY(vm->isLoading());
        // The spies are attached after refresh() so that the signals of the load's start are not
        // counted, and before dispose() so that anything it emits is.
        QSignalSpy loading(vm.get(), &TicketDetailViewModel::isLoadingChanged);
        QSignalSpy ticket(vm.get(), &TicketDetailViewModel::hasTicketChanged);
        QSignalSpy errors(vm.get(), &TicketDetailViewModel::hasErrorChanged);
        QSignalSpy messages(vm.get(), &TicketDetailViewModel::errorMessageChanged);
        vm->dispose();
        // Fixed on purpose: it proves nothing follows. The panel holds its reply 800 ms; the span
        // outlasts that, scaled with the machine's pace.
        QTest::qWait(orv::test::scaled(1500));
        QCOMPARE(loading.size() + ticket.size() + errors.size() + messages.size(), 0);
        // Loading stays true for good: after dispose() not even the end of the load is written to
        // the model.
        QVERIFY(vm->isLoading());
        QVERIFY(!vm->hasTicket());
    }
};

// Q_OBJECT stands in a .cpp here, so the moc file must be included below the class; without it the
// build lacks the class's meta-object, through which Qt Test finds the slots.
QTEST_MAIN(TstSupportViewModels)
#include "tst_SupportViewModels.moc"
