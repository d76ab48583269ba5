// The registration, password reset and change-password pages in a real window against the demo
// panel process: what the guest configuration makes of the form, the field rules (nothing is
// sent while one fails), the composed address, the code button's countdown on a manual clock,
// the sign-in data a registration stores (also without a keyring), the sign-out after a change
// of password (also when the page was left before the reply), and the pages at three widths.
#include "PanelPageView.h"
#include "PanelScreenTestSupport.h"
#include "support/AccessibleWalk.h"
#include "support/QuickItems.h"
#include "support/RecordingPagePorts.h"

#include "bridge/Preferences.h"
#include "bridge/SecureStore.h"
#include "l10n/AppLocalizations.h"
#include "model/CommonPrint.h"
#include "screens/panel/account/ChangePasswordViewModel.h"
#include "screens/panel/account/RegisterViewModel.h"
#include "screens/panel/account/ResetPasswordViewModel.h"
#include "services/ApiService.h"
#include "services/ConfigService.h"
#include "services/PanelServices.h"
#include "model/TimerSource.h"
#include "widgets/Dialogs.h"
#include "widgets/KitEnvironment.h"
#include "widgets/Theme.h"
#include "support/TestTime.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;

using orvtest::clickItem;
using orvtest::typeText;

namespace {
// The pages are loaded by resource address, and pagesAtThreeWidths() compares against these same
// constants to pick the view-model that belongs to a page.
const QUrl kRegisterPage(u"qrc:/qt/qml/Orvane/Screens/Panel/RegisterPage.qml"_s);
const QUrl kResetPage(u"qrc:/qt/qml/Orvane/Screens/Panel/ResetPasswordPage.qml"_s);
const QUrl kChangePage(u"qrc:/qt/qml/Orvane/Screens/Panel/ChangePasswordPage.qml"_s);
// These paths select which requests panel->fault() answers differently and which ones requestsTo()
// returns. They must match what the client really asks for: with a stale path, a check for zero
// requests would hold without proving anything.
const std::string kGuestConfig = "/api/v1/guest/comm/config";
const std::string kRegister = "/api/v1/passport/auth/register";
const std::string kSendCode = "/api/v1/passport/comm/sendEmailVerify";
const std::string kForget = "/api/v1/passport/auth/forget";
const std::string kChange = "/api/v1/user/changePassword";

QString formValue(const Json& entry, const QString& key)
{
    // An entry recorded without a body is read as empty text, so the loop finds no key and the
    // result is empty.
    const QString body = QString::fromStdString(entry.value("body", std::string()));
    for (const QString& pair : body.split(u'&')) {
        // The name is what stands before the first "=", and the value is everything after it, so a
        // value holding "=" stays whole. "+" becomes a blank before the percent decoding:
        // "a%2Bb+c" gives "a+b c", whereas the other order would also turn the encoded plus into a
        // blank.
        if (pair.section(u'=', 0, 0) == key)
            return QUrl::fromPercentEncoding(pair.section(u'=', 1).replace(u'+', u' ').toUtf8());
    }
    return {};
}
} // namespace

// One panel process serves the whole run, while stores, client and ports are built anew for each
// test. A test first sets faults on the panel, then makes the view-model, shows its page, operates
// it with mouse and keys, and finally compares the page, the ports, the stores and the requests
// the panel recorded.
class TstAccountPagesQuick : public QObject {
    Q_OBJECT

    std::unique_ptr<DemoPanelProcess> panel;
    // Holds the preferences file and, unless ORV_SCREENSHOT_DIR is set, the screenshots. Both go
    // when init() replaces the directory for the next test.
    std::unique_ptr<QTemporaryDir> dir;
    // Plays the system's keyring in memory: setAvailable(false) stands for a machine without one,
    // and entries() shows what has been written through prefs.
    std::unique_ptr<InMemorySecureStore> secure;
    std::unique_ptr<Preferences> prefs;
    // The panel client, pointed at the demo panel.
    QtTimerSource panelClock;
    // `api` points into this object, so the two have to be replaced together, as init() does.
    std::unique_ptr<PanelServices> panelServices;
    ApiService* api = nullptr;
    std::unique_ptr<orvtest::RecordingPagePorts> ports;
    // Time on this source moves only through advance(), so a test can step through a countdown
    // without waiting. It is not rebuilt between tests: a timer left pending would still be there
    // for the next one that uses it.
    ManualTimerSource clock;
    QtTimerSource eventLoop;
    // What the client logged during a test, and the secrets of that test none of it may hold.
    QStringList logged;
    QStringList secrets;

    // What the pages' own view-models are handed.
    PageContext pageContext;

    // Gathers borrowed pointers to this test's objects. init() replaces several of them, so a
    // context must not be kept from one test to the next.
    PageContext context(bool manualClock = false)
    {
        // The cast gives both branches of the conditional a common type; pointers to the two
        // different timer sources would not convert to each other.
        return PageContext{.api = api, .preferences = prefs.get(), .ports = ports.get(),
                           .dialogs = Dialogs::instance(),
                           .timers = manualClock ? static_cast<TimerSource*>(&clock) : &eventLoop};
    }
    // The context is set before the view-model reaches a page, so it is complete when the page
    // first uses it. The caller owns the result and declares it before the view: locals are
    // destroyed in reverse order, so the page goes before the view-model it is bound to.
    template <class VM> std::unique_ptr<VM> makeViewModel(bool manualClock = false)
    {
        auto vm = std::make_unique<VM>();
        vm->setContext(context(manualClock));
        return vm;
    }

    // The address of the context is handed on, so it is kept in a member; a local would be gone
    // once this returns. It carries the event loop's timers even when the view-model was made with
    // the manual clock.
    std::unique_ptr<QQuickView> show(const QUrl& url, QObject* viewModel, int width, int height = 900)
    {
        pageContext = context();
        return showPanelPage(url, viewModel, width, height, &pageContext);
    }

    // Null means that nothing of that name is shown, and the tests use this to check that a
    // control is absent. Where a control must be there, test the result before using it.
    QQuickItem* item(QQuickView& view, const QString& name)
    {
        return orvtest::visibleItem(&view, name);
    }

    // Waits until the window has drawn what the last change laid out.
    // The frames are counted on this thread: frameSwapped comes from the render thread, and a
    // spy connected directly could still be called there while it was destroyed here.
    static void framesDrawn(QQuickView& view)
    {
        QObject counter;
        int frames = 0;
        // The queued delivery runs the lambda on this thread. `counter` is the receiver and is
        // destroyed on return, which drops the connection and any queued call, so nothing touches
        // `frames` after it is gone.
        QObject::connect(&view, &QQuickWindow::frameSwapped, &counter, [&frames] { ++frames; },
                         Qt::QueuedConnection);
        view.update();
        // Two frames are asked for because the first one counted may have been under way before
        // this call. The comma expression requests another frame on each failed try and then
        // yields false, so the wait goes on even if the window has no reason of its own to draw.
        QTRY_VERIFY(frames >= 2 || (view.update(), false));
    }

    // Replaces a field's contents the way a user would, by click and keys. The checks in here
    // return from this helper alone: after a failure the test is marked failed, yet its next lines
    // still run.
    void typeInto(QQuickView& view, const QString& field, const QString& text)
    {
        // The click below goes to a position in the window, so the layout must have settled first;
        // an error text that has just appeared, for example, may have moved the field.
        framesDrawn(view);
        QQuickItem* input = item(view, field + u"Input"_s);
        QVERIFY2(input, qPrintable(field));
        QTest::mouseClick(&view, Qt::LeftButton, {}, input->mapToScene(QPointF(60, input->height() / 2)).toPoint());
        QTRY_VERIFY(input->hasActiveFocus());
        // Select all and delete, so that the new text replaces the old instead of joining it. The
        // keys go to whatever has the focus, which is why the focus is awaited first.
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_Delete);
        typeText(&view, text);
    }

    // The marker for a missing field differs from an empty error, so a comparison with QString()
    // fails when the field is not shown instead of passing by accident.
    QString errorOf(QQuickView& view, const QString& field)
    {
        QQuickItem* f = item(view, field);
        return f ? f->property("errorText").toString() : u"<no field>"_s;
    }

    // The error box's text; empty while the box is not shown.
    QString errorBoxText(QQuickView& view)
    {
        QQuickItem* text = item(view, u"errorText"_s);
        return text ? text->property("text").toString() : QString();
    }

    // The default lies in the test's temporary directory and is deleted with it; set
    // ORV_SCREENSHOT_DIR to keep the pictures. An existing directory is used as it is.
    QString shotDir() const
    {
        QString out = qEnvironmentVariable("ORV_SCREENSHOT_DIR", dir->filePath(u"shots"_s));
        QDir().mkpath(out);
        return out;
    }

    // Returns once the guest configuration has been dealt with, because the drop-down and the code
    // field depend on it and typing earlier would meet an unfinished form. The result is null when
    // the page did not load or the configuration took longer than ten seconds, so callers check
    // it.
    std::unique_ptr<QQuickView> registerForm(RegisterViewModel& vm, int width = 400)
    {
        auto view = show(kRegisterPage, &vm, width);
        if (view && !QTest::qWaitFor([&] { return !vm.isLoadingConfig(); }, 10000))
            return nullptr;
        return view;
    }

    // Leaves a token in `api`, as after a normal login. A failed check ends this helper, not the
    // calling test.
    void signIn()
    {
        QVERIFY(!run(api->login(u"demo@orvane.test"_s, u"demo-password"_s)).error);
    }

private slots:
    void initTestCase()
    {
        // Accessibility is switched on before any window exists, for the walk in
        // pagesAtThreeWidths(). Without theme animations a state is reached at once, which keeps
        // clicks and screenshots from meeting a half-finished transition.
        QAccessible::setActive(true);
        Theme::instance()->setAnimated(false);
        panel = std::make_unique<DemoPanelProcess>();
        // A port shows that the process is up. If this fails, Qt Test skips all the test
        // functions, which could do nothing without the panel.
        QVERIFY(panel->port() > 0);
    }

    // Runs before each test function and again before each of its data rows, so no row sees the
    // stores or requests of the one before.
    void init()
    {
        // Expected texts are in English, and pagesAtThreeWidths() may have left another language
        // loaded.
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        // Later tests depend on this: signIn() uses "demo-password", which
        // resetWithTheRightCodeGoesBack() and changeSignsOut() replace on the panel, and many
        // checks count requests from zero.
        panel->reset(true);
        dir = std::make_unique<QTemporaryDir>();
        secure = std::make_unique<InMemorySecureStore>();
        prefs = std::make_unique<Preferences>(dir->filePath(u"shared_preferences.json"_s), *secure);
        panelServices = std::make_unique<PanelServices>(panelClock);
        api = &panelServices->api;
        // Has to come before any view-model is made, since a register page asks for the guest
        // configuration when it opens.
        selectHost(*api, panelServices->config, panel->base());
        ports = std::make_unique<orvtest::RecordingPagePorts>();
        logged.clear();
        secrets.clear();
        // The sink captures `this` and writes to `logged`, so cleanup() has to detach it again.
        commonPrint().attachSink([this](const QString& line) { logged.append(line); });
    }

    // Also runs after a failed test. A test names its secrets by adding them to `secrets`, and
    // each is searched for as a part of every logged line, so "demo-password" covers
    // "demo-password-2" as well.
    void cleanup()
    {
        // Detached before the search, so that the list does not change while it is being read.
        commonPrint().detachSink();
        for (const QString& secret : secrets)
            for (const QString& line : logged)
                QVERIFY2(!line.contains(secret), qPrintable(u"logged: "_s + line));
    }

    // --- registration -------------------------------------------------------------------

    // What the guest configuration makes of the form: the drop-down with "@" in front of every
    // domain and the first chosen, and the code field only for exactly the number 1.
    void registrationFollowsTheGuestConfiguration_data()
    {
        QTest::addColumn<QByteArray>("config"); // empty: the demo panel's own
        QTest::addColumn<QStringList>("suffixes");
        QTest::addColumn<bool>("codeField");
        QTest::addColumn<QString>("error");
        QTest::newRow("panel") << QByteArray() << QStringList{u"@mail.orvane.test"_s, u"@orvane.test"_s} << true << QString();
        // The first domain comes without "@" and the second with it; both must end up with exactly
        // one.
        QTest::newRow("two, no code") << QByteArray(R"({"data":{"is_email_verify":0,"email_whitelist_suffix":["a.test","@b.test"]}})")
                                      << QStringList{u"@a.test"_s, u"@b.test"_s} << false << QString();
        // This row and the next give values that look like 1 but are not the number, so the code
        // field stays away. Neither sends a domain list, which leaves the list empty.
        QTest::newRow("code as text") << QByteArray(R"({"data":{"is_email_verify":"1"}})") << QStringList{} << false << QString();
        QTest::newRow("code as true") << QByteArray(R"({"data":{"is_email_verify":true}})") << QStringList{} << false << QString();
        // Text in place of a list gives no domains, but does not spoil the rest: the code field
        // still follows its own setting.
        QTest::newRow("not a list") << QByteArray(R"({"data":{"is_email_verify":1,"email_whitelist_suffix":"a.test"}})")
                                    << QStringList{} << true << QString();
        // "500" is a marker for the test body, not a configuration. The form falls back to no
        // domains and no code field, and the message is Chinese although English is loaded.
        QTest::newRow("fails") << QByteArray("500") << QStringList{} << false << u"获取配置失败，请稍后重试"_s;
    }
    void registrationFollowsTheGuestConfiguration()
    {
        // The fault is set before the view-model and page exist, because the configuration is
        // requested as the page opens; set later, it could miss that request.
        QFETCH(QByteArray, config);
        QFETCH(QStringList, suffixes);
        QFETCH(bool, codeField);
        QFETCH(QString, error);
        if (config == "500")
            panel->fault({{"path", kGuestConfig}, {"status", 500}, {"body", R"({"message":"down"})"}});
        else if (!config.isEmpty())
            panel->fault({{"path", kGuestConfig}, {"status", 200}, {"body", config.toStdString()}});
        auto vm = makeViewModel<RegisterViewModel>();
        auto view = show(kRegisterPage, vm.get(), 800);
        QVERIFY(view);
        // The reply may arrive before this line is reached, so either the loading sign is shown or
        // loading is already over.
        QVERIFY(item(*view, u"registerLoading"_s) || !vm->isLoadingConfig());
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoadingConfig(), 10000);
        QVERIFY(!item(*view, u"registerLoading"_s));

        QCOMPARE(vm->emailSuffixes(), suffixes);
        QQuickItem* dropDown = item(*view, u"suffixDropDown"_s);
        // The drop-down must be there exactly when there are domains, and the code field below
        // exactly when the row says so; a control too many fails just like a missing one.
        QCOMPARE(dropDown != nullptr, !suffixes.isEmpty());
        if (dropDown)
            QCOMPARE(dropDown->property("displayText").toString(), suffixes.first());
        QCOMPARE(item(*view, u"registerCodeField"_s) != nullptr, codeField);
        // Without domains to choose from, the user has to type the whole address, and the hint in
        // the field says so.
        QCOMPARE(item(*view, u"registerEmailFieldInput"_s)->property("placeholderText").toString(),
                 suffixes.isEmpty() ? u"Please input the full email address"_s : u"Please input email"_s);
        // For the rows without an error this expects an empty text, which errorBoxText() also
        // gives when the box is not shown.
        QTRY_COMPARE(errorBoxText(*view), error);
    }

    // The chosen domain is shown whole, on the narrowest window too, and the typed part keeps
    // room beside it.
    void registrationShowsTheWholeDomain_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("400") << 400;
        QTest::newRow("800") << 800;
        QTest::newRow("1200") << 1200;
    }
    void registrationShowsTheWholeDomain()
    {
        QFETCH(int, width);
        auto vm = makeViewModel<RegisterViewModel>();
        auto view = registerForm(*vm, width);
        QVERIFY(view);
        QQuickItem* dropDown = item(*view, u"suffixDropDown"_s);
        QVERIFY(dropDown);
        auto* label = dropDown->property("contentItem").value<QQuickItem*>();
        QVERIFY(label);
        QTRY_COMPARE(label->property("text").toString(), u"@mail.orvane.test"_s);
        // A shortened label still reports its full text, so the comparison above would pass for a
        // cut one; `truncated` is what tells them apart.
        QVERIFY(!label->property("truncated").toBool());
        QVERIFY(item(*view, u"registerEmailFieldInput"_s)->width() >= 100);
    }

    // The field rules on what is typed; while one fails nothing goes to the panel.
    void registrationRulesSendNothing_data()
    {
        QTest::addColumn<bool>("withSuffixes");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        const QString input = u"Please input email"_s;
        const QString valid = u"Please enter a valid email address"_s;
        const QString tooShort = u"Password must be at least 8 characters"_s;
        // With domains offered, only the part before "@" counts: "@orvane.test" and "  @x" leave
        // nothing there and are treated as not typed, while "a@b@c" has one "@" too many and gets
        // its own message.
        QTest::newRow("empty") << true << QString() << QString() << input << u"Please input password"_s;
        QTest::newRow("bare domain") << true << u"@orvane.test"_s << u"12345678"_s << input << QString();
        QTest::newRow("blank local part") << true << u"  @x"_s << u"12345678"_s << input << QString();
        QTest::newRow("two @") << true << u"a@b@c"_s << u"12345678"_s << u"Email format is incorrect"_s << QString();
        // "1234567" has 7 characters, one short of the limit, while "12345678" in the neighbouring
        // rows just reaches it.
        QTest::newRow("seven characters") << true << u"bob"_s << u"1234567"_s << QString() << tooShort;
        // These three rows run without domains, so the typed address is judged whole: no dot after
        // "@", a last part of one letter, and a "!" before "@".
        QTest::newRow("no dot in domain") << false << u"bob@host"_s << u"12345678"_s << valid << QString();
        QTest::newRow("short top level") << false << u"bob@host.c"_s << u"12345678"_s << valid << QString();
        QTest::newRow("letter outside a-z") << false << u"bo!b@host.org"_s << u"12345678"_s << valid << QString();
    }
    void registrationRulesSendNothing()
    {
        QFETCH(bool, withSuffixes);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        // Leaves the domains out but keeps the code demanded, so the check of the code field below
        // holds for every row.
        if (!withSuffixes)
            panel->fault({{"path", kGuestConfig}, {"status", 200}, {"body", R"({"data":{"is_email_verify":1}})"}});
        auto vm = makeViewModel<RegisterViewModel>();
        auto view = registerForm(*vm);
        QVERIFY(view);
        if (!email.isEmpty())
            typeInto(*view, u"registerEmailField"_s, email);
        if (!password.isEmpty())
            typeInto(*view, u"registerPasswordField"_s, password);
        clickItem(view.get(), item(*view, u"registerButton"_s));
        QTRY_COMPARE(errorOf(*view, u"registerEmailField"_s), emailError);
        QCOMPARE(errorOf(*view, u"registerPasswordField"_s), passwordError);
        // No row types a code, so this error is expected in all of them. It shows that the form
        // reports its failing fields together and does not stop at the first.
        QCOMPARE(errorOf(*view, u"registerCodeField"_s), u"Please input the email code"_s);
        // The code button refuses a bare domain or nothing typed alike.
        if (emailError == u"Please input email"_s) {
            // Limited to the rows without a usable local part. For "bob" the button would have a
            // complete address and would send a code, and the count of code requests below would
            // no longer be zero.
            clickItem(view.get(), item(*view, u"codeButton"_s));
            QTRY_COMPARE(errorBoxText(*view), u"Please input email"_s);
        }
        QTest::qWait(orv::test::scaled(200)); // fixed on purpose: a request sent anyway would reach the panel by now
        QCOMPARE(panel->requestsTo(kRegister).size(), std::size_t(0));
        QCOMPARE(panel->requestsTo(kSendCode).size(), std::size_t(0));
    }

    // The address sent is the local part joined to the chosen domain, also when a foreign
    // domain was typed and when the domain is chosen afterwards.
    void registrationComposesTheAddress()
    {
        // The manual clock drives the countdown, so its 61 steps take no real time.
        auto vm = makeViewModel<RegisterViewModel>(true);
        auto view = registerForm(*vm);
        QVERIFY(view);
        typeInto(*view, u"registerEmailField"_s, u" carol@elsewhere.org"_s);
        QCOMPARE(vm->email(), u"carol@mail.orvane.test"_s);
        QQuickItem* dropDown = item(*view, u"suffixDropDown"_s);
        clickItem(view.get(), dropDown);
        QQuickItem* entry = nullptr;
        // The entries share one item name, so the wanted one is found by its text. The assignment
        // sits inside the waiting check because the list may take a moment to open.
        QTRY_VERIFY((entry = orvtest::visibleItem(view.get(), u"suffixEntry"_s, [](QQuickItem* i) {
                         return i->property("text").toString() == u"@orvane.test"_s;
                     })));
        clickItem(view.get(), entry);
        QTRY_COMPARE(vm->email(), u"carol@orvane.test"_s);

        // The code goes to that address and the button counts 60 down to 0, then "Send".
        QQuickItem* codeButton = item(*view, u"codeButton"_s);
        clickItem(view.get(), codeButton);
        // The countdown starts after the panel has answered, so this wait also makes sure that the
        // request below has been recorded and the snack bar asked for.
        QTRY_COMPARE_WITH_TIMEOUT(codeButton->property("text").toString(), u"60Seconds"_s, 10000);
        QCOMPARE(formValue(panel->requestsTo(kSendCode).at(0), u"email"_s), u"carol@orvane.test"_s);
        QCOMPARE(ports->snacks.size(), 1);
        QCOMPARE(ports->snacks.first().text, u"Email code sent successfully, please check your email"_s);
        QCOMPARE(ports->snacks.first().duration, Millis(4000));
        QVERIFY(!codeButton->isEnabled());
        clock.advance(Millis(1000));
        QTRY_COMPARE(codeButton->property("text").toString(), u"59Seconds"_s);
        // One second has already passed, so 59 more steps lead from 59 to 0. At 0 the button is
        // still locked; the next step, the 61st, frees it. The clock moves second by second, so
        // that each tick can lead to the next.
        for (int i = 0; i < 59; ++i)
            clock.advance(Millis(1000));
        QTRY_COMPARE(codeButton->property("text").toString(), u"0Seconds"_s);
        QVERIFY(!codeButton->isEnabled());
        clock.advance(Millis(1000));
        QTRY_COMPARE(codeButton->property("text").toString(), u"Send"_s);
        QVERIFY(codeButton->isEnabled());
        // Nothing is left on the clock after the end, which makes the single timer counted in the
        // next countdown that countdown's own.
        QCOMPARE(clock.pendingCount(), 0);

        // Leaving the page during a countdown stops it.
        clickItem(view.get(), codeButton);
        QTRY_COMPARE_WITH_TIMEOUT(vm->countdown(), 60, 10000);
        QTRY_VERIFY(vm->isCountingDown());
        QCOMPARE(clock.pendingCount(), 1);
        // Only the view goes here while the view-model lives on, so it is leaving the page that
        // must stop the timer, not the view-model's destruction.
        view.reset();
        QCOMPARE(clock.pendingCount(), 0);
    }

    // A registration stores the sign-in data in order, signs in, updates the tray and opens
    // the home screen in place of every route; without a keyring only the password is not
    // remembered. An empty invitation code is sent empty.
    void registrationSignsIn_data()
    {
        QTest::addColumn<bool>("keyring");
        QTest::newRow("keyring") << true;
        QTest::newRow("no keyring") << false;
    }
    void registrationSignsIn()
    {
        QFETCH(bool, keyring);
        // Set before the view-model exists, so the whole registration runs under the same
        // condition.
        secure->setAvailable(keyring);
        auto vm = makeViewModel<RegisterViewModel>();
        auto view = registerForm(*vm, 1200);
        QVERIFY(view);
        typeInto(*view, u"registerEmailField"_s, u"dave"_s);
        typeInto(*view, u"registerPasswordField"_s, u"dave-password"_s);
        clickItem(view.get(), item(*view, u"codeButton"_s));
        Json code;
        // The panel hands out the code it would have mailed. Until the request from the button has
        // arrived the answer is not a string, so it is asked again. "%40" is the "@" of the
        // address inside the query.
        QTRY_VERIFY_WITH_TIMEOUT((code = panel->control("GET", u"/__control/email-code?email=dave%40mail.orvane.test"_s)).is_string(), 10000);
        typeInto(*view, u"registerCodeField"_s, QString::fromStdString(code.get<std::string>()));
        secrets << u"dave-password"_s << QString::fromStdString(code.get<std::string>());
        clickItem(view.get(), item(*view, u"registerButton"_s));
        // Opening the home screen comes last in the sequence, so once the route is recorded the
        // tray, the token and the stored data can be compared without further waiting.
        QTRY_COMPARE_WITH_TIMEOUT(ports->routes.size(), 1, 10000);
        QCOMPARE(ports->routes.first().route, u"/home"_s);
        QVERIFY(ports->routes.first().replace);
        QCOMPARE(ports->trayUpdates, 1);
        QVERIFY(api->token().has_value());
        QCOMPARE(formValue(panel->requestsTo(kRegister).at(0), u"invite_code"_s), QString());

        // Two levels are unpacked here: the outer value is the finished call's result, the inner
        // one tells whether the setting exists at all.
        QCOMPARE(*run(prefs->getString(Preferences::kEmail)).value, std::optional(u"dave@mail.orvane.test"_s));
        QCOMPARE(prefs->getBool(Preferences::kAutoLogin), std::optional(false));
        QCOMPARE(prefs->getBool(Preferences::kRememberAccount), std::optional(true));
        // Without a keyring there is no entry and value() gives an empty string; the registration
        // itself must have succeeded all the same.
        QCOMPARE(secure->entries().value(Preferences::kPassword), keyring ? u"dave-password"_s : QString());
        // Reads the raw file, because the password must not fall back to plain preferences when
        // the keyring is missing. Both the text itself and an entry named "password" are ruled
        // out.
        QFile file(prefs->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(!stored.contains("dave-password"));
        QVERIFY(!stored.contains("\"password\""));
    }

    // The panel's refusal shows in the error box; the fields keep their contents.
    void registrationRefusedByThePanel()
    {
        auto vm = makeViewModel<RegisterViewModel>();
        auto view = registerForm(*vm);
        QVERIFY(view);
        typeInto(*view, u"registerEmailField"_s, u"erin"_s);
        typeInto(*view, u"registerPasswordField"_s, u"erin-password"_s);
        typeInto(*view, u"registerCodeField"_s, u"123"_s);
        clickItem(view.get(), item(*view, u"registerButton"_s));
        // The panel's own words follow a fixed Chinese prefix, whatever language is loaded.
        QTRY_COMPARE_WITH_TIMEOUT(errorBoxText(*view), u"注册失败: Wrong e-mail verification code"_s, 10000);
        QCOMPARE(item(*view, u"registerEmailFieldInput"_s)->property("text").toString(), u"erin"_s);
        // The button is locked during the request and must come back, or the user could not
        // correct the code and try again.
        QTRY_VERIFY(item(*view, u"registerButton"_s)->isEnabled());
        QVERIFY(ports->routes.isEmpty());
        QVERIFY(!run(prefs->getString(Preferences::kEmail)).value->has_value());
    }

    // --- password reset -----------------------------------------------------------------

    void resetRulesSendNothing()
    {
        auto vm = makeViewModel<ResetPasswordViewModel>();
        auto view = show(kResetPage, vm.get(), 400);
        QVERIFY(view);
        clickItem(view.get(), item(*view, u"resetButton"_s));
        // Unlike the registration form, an empty address here gets the message for an invalid one,
        // and an empty password is answered with the field's own caption.
        QTRY_COMPARE(errorOf(*view, u"resetEmailField"_s), u"Please enter a valid email address"_s);
        QCOMPARE(errorOf(*view, u"resetCodeField"_s), u"Please input the email code"_s);
        QCOMPARE(errorOf(*view, u"resetPasswordField"_s), u"New password"_s);
        clickItem(view.get(), item(*view, u"codeButton"_s));
        QTRY_COMPARE(errorBoxText(*view), u"Please enter a valid email address"_s);
        QTest::qWait(orv::test::scaled(200)); // fixed on purpose: a request sent anyway would reach the panel by now
        QCOMPARE(panel->requestsTo(kForget).size(), std::size_t(0));
        QCOMPARE(panel->requestsTo(kSendCode).size(), std::size_t(0));
    }

    // A one-character password is the panel's business; success goes back with the snack bar.
    void resetWithTheRightCodeGoesBack()
    {
        auto vm = makeViewModel<ResetPasswordViewModel>();
        auto view = show(kResetPage, vm.get(), 800);
        QVERIFY(view);
        // Connected before anything is submitted, so that the signal cannot be missed.
        QSignalSpy finished(vm.get(), &ResetPasswordViewModel::finished);
        typeInto(*view, u"resetEmailField"_s, u"demo@orvane.test"_s);
        clickItem(view.get(), item(*view, u"codeButton"_s));
        Json code;
        QTRY_VERIFY_WITH_TIMEOUT((code = panel->control("GET", u"/__control/email-code?email=demo%40orvane.test"_s)).is_string(), 10000);
        typeInto(*view, u"resetCodeField"_s, QString::fromStdString(code.get<std::string>()));
        // The one-letter password is not added to the secrets: as a part of a line, "x" would be
        // found in harmless log text.
        secrets << QString::fromStdString(code.get<std::string>());
        typeInto(*view, u"resetPasswordField"_s, u"x"_s);
        // Return in the last field submits the form, so this test covers the way without the
        // button.
        QTest::keyClick(view.get(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(ports->snacks.last().text, u"Password reset successfully, please login again"_s);
        QCOMPARE(formValue(panel->requestsTo(kForget).at(0), u"password"_s), u"x"_s);
        // The new password is tried on the panel itself, which shows that the reset took effect
        // there. The keyring stays empty: a reset does not store the password.
        QVERIFY(!run(api->login(u"demo@orvane.test"_s, u"x"_s)).error);
        QVERIFY(secure->entries().isEmpty());
    }

    // --- change of password -------------------------------------------------------------

    void changeRules_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QStringList>("errors"); // current, new, repeated
        QTest::newRow("empty") << QString() << QString() << QString()
                               << QStringList{u"Please input the current password"_s, u"Please input the new password"_s,
                                              u"Confirm new password"_s};
        // Both entries agree, so the length is the sole failure: 5 characters where 6 are needed.
        QTest::newRow("five characters") << u"old"_s << u"12345"_s << u"12345"_s
                                         << QStringList{QString(), u"Password length cannot be less than 6"_s, QString()};
        // The repeated password is compared as typed. Trimming it would make the two equal and let
        // a password pass that the user did not repeat exactly.
        QTest::newRow("trailing blank") << u"old"_s << u"123456"_s << u"123456 "_s
                                        << QStringList{QString(), QString(), u"Two input passwords do not match"_s};
    }
    void changeRules()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, confirm);
        QFETCH(QStringList, errors);
        signIn();
        auto vm = makeViewModel<ChangePasswordViewModel>();
        auto view = show(kChangePage, vm.get(), 400);
        QVERIFY(view);
        if (!current.isEmpty())
            typeInto(*view, u"currentPasswordField"_s, current);
        if (!next.isEmpty())
            typeInto(*view, u"newPasswordField"_s, next);
        if (!confirm.isEmpty())
            typeInto(*view, u"confirmPasswordField"_s, confirm);
        clickItem(view.get(), item(*view, u"confirmModifyButton"_s));
        QTRY_COMPARE(errorOf(*view, u"confirmPasswordField"_s), errors.at(2));
        QCOMPARE(errorOf(*view, u"currentPasswordField"_s), errors.at(0));
        QCOMPARE(errorOf(*view, u"newPasswordField"_s), errors.at(1));
        QTest::qWait(orv::test::scaled(200)); // fixed on purpose: a request sent anyway would reach the panel by now
        QCOMPARE(panel->requestsTo(kChange).size(), std::size_t(0));
    }

    // The eye toggles show the text; a refusal is a snack bar and changes nothing stored.
    void changeRefusedKeepsEverything()
    {
        signIn();
        // Stored beforehand so that the test can tell kept data from data that was not there. A
        // call that failed or answered false counts as not stored.
        QVERIFY(run(prefs->setString(Preferences::kEmail, u"demo@orvane.test"_s)).value.value_or(false));
        auto vm = makeViewModel<ChangePasswordViewModel>();
        auto view = show(kChangePage, vm.get(), 800);
        QVERIFY(view);
        typeInto(*view, u"currentPasswordField"_s, u"not-the-password"_s);
        QQuickItem* input = item(*view, u"currentPasswordFieldInput"_s);
        // The numbers are QML's echo modes, read through the property system: 2 hides the text, 0
        // shows it.
        QCOMPARE(input->property("echoMode").toInt(), 2 /* TextInput.Password */);
        clickItem(view.get(), item(*view, u"currentPasswordFieldEye"_s));
        QTRY_COMPARE(input->property("echoMode").toInt(), 0 /* TextInput.Normal */);
        typeInto(*view, u"newPasswordField"_s, u"new-password"_s);
        typeInto(*view, u"confirmPasswordField"_s, u"new-password"_s);
        clickItem(view.get(), item(*view, u"confirmModifyButton"_s));
        QTRY_COMPARE_WITH_TIMEOUT(ports->snacks.size(), 1, 10000);
        QCOMPARE(ports->snacks.first().text, u"修改密码失败: Wrong old password"_s);
        // A wrong old password must not cost the user the session: token, stored address and
        // current page stay, and the button is usable for another try.
        QVERIFY(api->token().has_value());
        QCOMPARE(*run(prefs->getString(Preferences::kEmail)).value, std::optional(u"demo@orvane.test"_s));
        QVERIFY(ports->routes.isEmpty());
        QTRY_VERIFY(item(*view, u"confirmModifyButton"_s)->isEnabled());
    }

    // A change accepted after the page was left still signs the account out; only the snack
    // bar is left out. While the page is there the snack bar comes first.
    void changeSignsOut_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::newRow("page there") << false;
        QTest::newRow("page left") << true;
    }
    void changeSignsOut()
    {
        QFETCH(bool, leave);
        signIn();
        QVERIFY(run(prefs->setString(Preferences::kEmail, u"demo@orvane.test"_s)).value.value_or(false));
        QVERIFY(run(prefs->setString(Preferences::kPassword, u"demo-password"_s)).value.value_or(false));
        // Automatic login starts as true so that its change to false can be seen. The remember
        // setting starts as false and must still be false at the end.
        prefs->setBool(Preferences::kAutoLogin, true);
        prefs->setBool(Preferences::kRememberAccount, false);
        secrets << u"demo-password"_s;
        // Holds back the one reply for 1.5 seconds, which leaves time to close the page while the
        // request is still under way.
        if (leave)
            panel->fault({{"path", kChange}, {"delay_ms", 1500}, {"times", 1}});
        auto vm = makeViewModel<ChangePasswordViewModel>();
        auto view = show(kChangePage, vm.get(), 400);
        QVERIFY(view);
        typeInto(*view, u"currentPasswordField"_s, u"demo-password"_s);
        typeInto(*view, u"newPasswordField"_s, u"demo-password-2"_s);
        typeInto(*view, u"confirmPasswordField"_s, u"demo-password-2"_s);
        clickItem(view.get(), item(*view, u"confirmModifyButton"_s));
        if (leave) {
            // The page is left only after the panel has received the request; leaving earlier
            // could mean that nothing was sent. The view goes before the view-model it uses.
            QTRY_COMPARE_WITH_TIMEOUT(panel->requestsTo(kChange).size(), std::size_t(1), 10000);
            view.reset();
            vm.reset();
        }
        // With the page and view-model gone, the sign-out has to be completed by what outlives
        // them. The route "/" replaces the others, so there is no way back to a signed-in page.
        QTRY_COMPARE_WITH_TIMEOUT(ports->routes.size(), 1, 10000);
        QCOMPARE(ports->routes.first().route, u"/"_s);
        QVERIFY(ports->routes.first().replace);
        QCOMPARE(ports->trayUpdates, 1);
        QVERIFY(!api->token().has_value());
        QCOMPARE(prefs->getBool(Preferences::kAutoLogin), std::optional(false));
        QCOMPARE(prefs->getBool(Preferences::kRememberAccount), std::optional(false));
        // The address is emptied, not removed: an existing setting with empty text is expected,
        // which differs from std::nullopt.
        QCOMPARE(*run(prefs->getString(Preferences::kEmail)).value, std::optional(QString()));
        // Waited for on its own, since the removal from the keyring need not be finished when the
        // route changes.
        QTRY_VERIFY(!secure->entries().contains(Preferences::kPassword));
        QCOMPARE(ports->snacks.size(), leave ? 0 : 1);
        if (!leave)
            QCOMPARE(ports->snacks.first().text, u"Password changed successfully, please log in again"_s);
        // Shows that the panel really took the new password, also when nobody was left to see the
        // reply.
        QVERIFY(!run(api->login(u"demo@orvane.test"_s, u"demo-password-2"_s)).error);
    }

    // --- every page ---------------------------------------------------------------------

    // A screen reader finds a name in the current language for every control; the texts fit
    // the width; the pages render at the three widths.
    void pagesAtThreeWidths_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("zh_CN") << u"zh_CN"_s;
    }
    void pagesAtThreeWidths()
    {
        QFETCH(QString, locale);
        // Replaces the English loaded by init(), and does so before any page is made, so that the
        // pages come up in the row's language.
        AppLocalizations::load(*LocaleId::fromTag(locale));
        signIn();
        const QList<std::pair<QString, QUrl>> pages{{u"register"_s, kRegisterPage},
                                                    {u"reset-password"_s, kResetPage},
                                                    {u"change-password"_s, kChangePage}};
        for (const auto& [name, url] : pages) {
            for (const int width : {400, 800, 1200}) {
                // One pointer of the base type holds whichever view-model the page needs. It is
                // declared before the view, so in each round the page is destroyed first.
                std::unique_ptr<QObject> vm;
                if (url == kRegisterPage)
                    vm = makeViewModel<RegisterViewModel>();
                else if (url == kResetPage)
                    vm = makeViewModel<ResetPasswordViewModel>();
                else
                    vm = makeViewModel<ChangePasswordViewModel>();
                auto view = show(url, vm.get(), width, 800);
                QVERIFY(view);
                // Only the register page loads something first; without the wait, its loading sign
                // would be checked and photographed instead of the form.
                if (auto* reg = qobject_cast<RegisterViewModel*>(vm.get()))
                    QTRY_VERIFY_WITH_TIMEOUT(!reg->isLoadingConfig(), 10000);
                QVERIFY2(orvtest::windowQuiet(view.get()), qPrintable(name + u": the page kept drawing"_s));
                int operable = 0;
                const QStringList unnamed = orvtest::unnamedControls(view.get(), &operable);
                QVERIFY2(unnamed.isEmpty(), qPrintable(name + u": "_s + unnamed.join(u", "_s)));
                // Guards the check above: a walk that finds no controls would also report none
                // without a name.
                QVERIFY(operable >= 4);
                // The submit button's text fits inside it.
                for (const QString& button : {u"registerButton"_s, u"resetButton"_s, u"confirmModifyButton"_s}) {
                    // Each page has one of these buttons, so the other two names give null and are
                    // passed over.
                    if (QQuickItem* b = item(*view, button)) {
                        QVERIFY(b->width() <= width);
                        // Being narrow enough is not sufficient, as the button could still be
                        // pushed out of the window; its right edge is measured in window
                        // coordinates.
                        QVERIFY(b->mapToScene(QPointF(b->width(), 0)).x() <= width);
                    }
                }
                const QImage image = view->grabWindow();
                // Gives names such as "register-en-400.png", so languages and widths do not
                // overwrite one another.
                QVERIFY(image.save(QDir(shotDir()).filePath(u"%1-%2-%3.png"_s.arg(name, locale).arg(width))));
                // The picture is measured in device pixels: on a display with ratio 2 a window 400
                // wide gives 800, and the division brings it back to 400.
                QCOMPARE(image.width() / int(image.devicePixelRatio()), width);
            }
        }
    }
};

// The test class is declared in this source file and has Q_OBJECT, so its generated meta-object
// code is included right after the main function.
QTEST_MAIN(TstAccountPagesQuick)
#include "tst_AccountPagesQuick.moc"
