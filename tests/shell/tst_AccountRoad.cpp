// The account pages in the real window of the whole client against the demo panel: a new
// account registered with a chosen domain and an e-mail code ends on the home screen with the
// sign-in data remembered (the password in a real keyring of the test's own, and in no file);
// its password changed leads back to an empty sign-in page and out of the keyring; a reset
// with a wrong code shows the panel's refusal, with the right one goes back to the sign-in
// page, and the new password signs in.
// One client runs the whole class: each step is a test function of its own, so a failing one
// leaves the steps after it to report; a step that needs an earlier one's outcome (the account,
// its password) says which step did not get there.
#include "services/PanelTestSupport.h"
#include "shell/Composition.h"
#include "shell/Tray.h"
#include "support/ClientHome.h"
#include "support/DemoClientClass.h"
#include "support/FreePort.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"
#include "support/WholeClient.h"
#include "system/FakeTools.h"

#include "system/TaskWait.h"

#include "app/PagePorts.h"
#include "bridge/ClashService.h"
#include "bridge/Preferences.h"
#include "bridge/SecureStore.h"
#include "services/PanelServices.h"
#include "widgets/SnackBarMessenger.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace orv;
using orvtest::clickItem;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(30000); // generous bounds for a loaded machine; never a timing check

const QString kLocalPart = u"newcomer"_s;
const QString kAddress = u"newcomer@orvane.test"_s;
const QString kFirstPassword = u"first-pass-1"_s;
const QString kChangedPassword = u"changed-pass-2"_s;
const QString kResetPassword = u"reset-pass-3"_s;

// Clicks into the field and types, replacing what it held.
void typeInto(QQuickWindow* window, QQuickItem* field, const QString& text)
{
    QTest::mouseClick(window, Qt::LeftButton, {}, field->mapToScene(QPointF(60, field->height() / 2)).toPoint());
    QVERIFY(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, kWait));
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Delete);
    orvtest::typeText(window, text);
}

QJsonObject storedPreferences(const orvtest::ClientHome& home, QByteArray* raw)
{
    QFile file(home.preferencesPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    *raw = file.readAll();
    return QJsonDocument::fromJson(*raw).object();
}

// Whether the tray's proxy entries are usable (a signed-in account).
bool trayProxyEntriesEnabled(Composition& composition)
{
    for (const TrayItem& item : composition.tray()->model().items())
        if (item.kind == TrayItem::Kind::checkbox)
            return item.enabled;
    return false;
}

bool snackShown(const QString& text)
{
    SnackBarMessenger* messenger = SnackBarMessenger::instance();
    if (messenger->text() == text)
        return true;
    for (const auto& waiting : messenger->waiting())
        if (waiting.text == text)
            return true;
    return false;
}

} // namespace

class tst_AccountRoad : public QObject, public orvtest::DemoClientClass {
    Q_OBJECT

public:
    // The home the client starts from, before it is made.
    bool prepare() { return startToolsAndPanel() && orvtest::prepareEnglishWalk(home, panel->base()); }

private:
    QQuickWindow* window = nullptr;
    // What the steps so far have left: the account registered, and the password it has now.
    bool registered = false;
    QString password;
    // The code the reset page asked for last.
    QString resetCode;

    QString codeFor(const QString& email)
    {
        const Json code = panel->control(
            "GET", u"/__control/email-code?email="_s + QString::fromLatin1(QUrl::toPercentEncoding(email)));
        return code.is_string() ? QString::fromStdString(code.get<std::string>()) : QString();
    }

    // The item once it is shown, the page stack has stopped moving and the item has kept its
    // place over a few frames (a page still laying itself out moves it under the pointer).
    QQuickItem* waitVisible(const QString& name)
    {
        QQuickItem* item = nullptr;
        QRectF last;
        int still = 0;
        const bool shown = QTest::qWaitFor(
            [&] {
                item = visibleItem(window, name);
                if (!item || !orvtest::navigatorSettled(window)) {
                    still = 0;
                    return false;
                }
                const QRectF now = item->mapRectToScene(item->boundingRect());
                still = now == last ? still + 1 : 0;
                last = now;
                return still >= 3;
            },
            kWait);
        if (!shown) // what stood there instead, for a failure on a loaded machine
            qWarning() << "not shown:" << name << "found" << (visibleItem(window, name) != nullptr) << "settled"
                       << orvtest::navigatorSettled(window) << "depth" << orvtest::navigatorDepth(window) << "dialog"
                       << (visibleItem(window, u"noticeDialog"_s) != nullptr) << "snack"
                       << SnackBarMessenger::instance()->text();
        return shown ? item : nullptr;
    }
    // The sign-in page with its panel check done: the sign-in button is enabled.
    bool signInPageReady()
    {
        return QTest::qWaitFor(
            [&] {
                QQuickItem* button = visibleItem(window, u"loginButton"_s);
                return button && button->isEnabled() && orvtest::navigatorSettled(window);
            },
            kWait);
    }
    // A step that starts signed out on the sign-in page; a failed step before may have left
    // another page of the signed-out road over it.
    void startOnSignInPage()
    {
        QVERIFY2(!composition->panel().api.token().has_value(), "still signed in: a step before did not sign out");
        if (orvtest::navigatorDepth(window) != 1 || !visibleItem(window, u"loginPage"_s))
            composition->pagePorts()->replaceNamed(u"/login"_s);
        QVERIFY(QTest::qWaitFor(
            [&] { return orvtest::navigatorDepth(window) == 1 && visibleItem(window, u"loginPage"_s); }, kWait));
        QVERIFY(signInPageReady());
    }

    // The registration form, from the sign-in page's link.
    void openRegistration()
    {
        startOnSignInPage();
        if (QTest::currentTestFailed())
            return;
        QQuickItem* registerLink = waitVisible(u"registerLink"_s);
        QVERIFY(registerLink);
        clickItem(window, registerLink);
        QVERIFY2(waitVisible(u"registerEmailFieldInput"_s), "the registration form did not come");
        QCOMPARE(orvtest::navigatorDepth(window), 2);
    }

    // The reset page, from the sign-in page's link, with the account's address typed and a new
    // code asked for it; the code, in `resetCode`.
    void openResetWithANewCode()
    {
        // The sign-in page has just come back: its links take a click once it has finished its
        // own start (the panel check that ends with the button enabled) and stands still.
        startOnSignInPage();
        if (QTest::currentTestFailed())
            return;
        QQuickItem* forgot = waitVisible(u"forgotLink"_s);
        QVERIFY(forgot);
        clickItem(window, forgot);
        QQuickItem* email = waitVisible(u"resetEmailFieldInput"_s);
        QVERIFY(email);
        typeInto(window, email, kAddress);
        const QString oldCode = codeFor(kAddress);
        clickItem(window, visibleItem(window, u"codeButton"_s));
        QVERIFY(QTest::qWaitFor([&] { return codeFor(kAddress) != oldCode; }, kWait));
        resetCode = codeFor(kAddress);
        typeInto(window, visibleItem(window, u"resetPasswordFieldInput"_s), kResetPassword);
    }

    static std::optional<QString> keyringPassword()
    {
        KeychainSecureStore keyring;
        const SecureRead read = orvtest::wait(keyring.read(Preferences::kPassword));
        return read.status == SecureStoreStatus::ok ? std::optional<QString>(read.value) : std::nullopt;
    }

    // The files below the client's folders and the keyring's that hold a text as it is.
    QStringList filesHolding(const QString& text) const
    {
        QStringList out;
        for (const QString& root : { home.filePath(QString()), qEnvironmentVariable("ORV_KEYRING_DIR") }) {
            QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray bytes = file.readAll();
                if (bytes.contains(text.toUtf8())
                    || bytes.contains(QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)))
                    out.append(file.fileName());
            }
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(composition);
        window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), kWait);
        QVERIFY(window);
        // Tall enough for the longest form without scrolling.
        window->resize(1000, 1000);
        QVERIFY(QTest::qWaitFor([&] { return window->height() == 1000; }, kWait));
        QVERIFY(signInPageReady());
    }

    // Pressing register with nothing typed shows the rules and sends nothing.
    void emptyRegistrationShowsTheRules()
    {
        openRegistration();
        if (QTest::currentTestFailed())
            return;
        QQuickItem* button = visibleItem(window, u"registerButton"_s);
        QVERIFY(button);
        clickItem(window, button);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return visibleItem(window, u"registerEmailField"_s)->property("errorText").toString()
                    == u"Please input email"_s;
            },
            kWait));
        QCOMPARE(visibleItem(window, u"registerPasswordField"_s)->property("errorText").toString(),
            u"Please input password"_s);
    }

    // The local part with the second domain of the drop-down, a password and the e-mail code:
    // the account is made and signed in on the home screen.
    void registrationWithAChosenDomainEndsOnTheHomeScreen()
    {
        // Left open by the step before, or opened anew when that one failed.
        if (!visibleItem(window, u"registerEmailFieldInput"_s))
            openRegistration();
        if (QTest::currentTestFailed())
            return;
        QQuickItem* email = waitVisible(u"registerEmailFieldInput"_s);
        QVERIFY2(email, "the registration form did not come");
        QQuickItem* button = visibleItem(window, u"registerButton"_s);
        QVERIFY(button);

        typeInto(window, email, kLocalPart);
        QQuickItem* dropDown = visibleItem(window, u"suffixDropDown"_s);
        QVERIFY(dropDown);
        QCOMPARE(dropDown->property("displayText").toString(), u"@mail.orvane.test"_s);
        clickItem(window, dropDown);
        QQuickItem* entry = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (entry = visibleItem(window, u"suffixEntry"_s, [](QQuickItem* item) {
                    return item->property("text").toString() == u"@orvane.test"_s;
                })) != nullptr;
            },
            kWait));
        clickItem(window, entry);
        QTRY_COMPARE_WITH_TIMEOUT(dropDown->property("displayText").toString(), u"@orvane.test"_s, kWait);
        typeInto(window, visibleItem(window, u"registerPasswordFieldInput"_s), kFirstPassword);

        // The code goes to the composed address; the button counts down.
        QQuickItem* codeButton = visibleItem(window, u"codeButton"_s);
        QVERIFY(codeButton);
        clickItem(window, codeButton);
        QVERIFY2(
            QTest::qWaitFor([&] { return !codeFor(kAddress).isEmpty(); }, kWait), "no code was asked for the address");
        QVERIFY(QTest::qWaitFor([&] { return codeButton->property("text").toString().endsWith(u"Seconds"_s); }, kWait));
        QVERIFY(!codeButton->isEnabled());
        QVERIFY(snackShown(u"Email code sent successfully, please check your email"_s));
        typeInto(window, visibleItem(window, u"registerCodeFieldInput"_s), codeFor(kAddress));

        clickItem(window, button);
        QVERIFY2(waitVisible(u"homePage"_s), "registration did not end on the home screen");
        QVERIFY(QTest::qWaitFor([&] { return orvtest::navigatorDepth(window) == 1; }, kWait));
        QVERIFY(composition->panel().api.token().has_value());
        registered = true;
        password = kFirstPassword;
        QVERIFY2(
            QTest::qWaitFor([&] { return trayProxyEntriesEnabled(*composition); }, kWait), "the tray was not updated");
        // The panel's configuration asks for the notice pop-up on the home screen; the user closes
        // it before going on, or it would come up over the next page and take a click there.
        QVERIFY(orvtest::closeNoticePopup(window, kWait));
    }

    // Remembered for the next sign-in page, the password not in the settings file; the password
    // itself in the keyring, as a store of its own (the next start's) reads it, and in no file of
    // the client or of the keyring.
    void registrationRemembersTheAccountAndKeepsThePasswordInTheKeyring()
    {
        QVERIFY2(registered, "no account: the registration before did not end on the home screen");
        QByteArray raw;
        QJsonObject stored;
        QVERIFY(QTest::qWaitFor(
            [&] {
                stored = storedPreferences(home, &raw);
                return stored.value(u"rememberAccount"_s).toBool();
            },
            kWait));
        QCOMPARE(stored.value(u"email"_s).toString(), kAddress);
        QCOMPARE(stored.value(u"autoLogin"_s).toBool(true), false);
        QVERIFY(!stored.contains(u"password"_s));
        QVERIFY(!raw.contains(kFirstPassword.toUtf8()));
        QVERIFY2(qEnvironmentVariableIsSet("ORV_KEYRING_DIR"),
            "the test runs without its keyring (tests/support/own-keyring)");
        QCOMPARE(keyringPassword(), std::optional<QString>(kFirstPassword));
        const QStringList holding = filesHolding(kFirstPassword);
        QVERIFY2(holding.isEmpty(), qPrintable(holding.join(u", "_s)));
    }

    // A changed password signs out to an empty sign-in page, the account forgotten in the
    // settings and its password gone from the keyring.
    void passwordChangeLeadsBackToAnEmptySignInPage()
    {
        QVERIFY2(registered && password == kFirstPassword,
            "no account signed in: the registration before did not end on the home screen");
        QVERIFY2(composition->panel().api.token().has_value(), "signed out before the change");
        PagePorts* ports = composition->pagePorts();
        QVERIFY(ports);
        QCoro::Task<std::optional<QVariant>> opened = ports->pushNamed(u"/change_password"_s);
        QVERIFY(waitVisible(u"changePasswordPage"_s));
        typeInto(window, waitVisible(u"currentPasswordFieldInput"_s), kFirstPassword);
        typeInto(window, visibleItem(window, u"newPasswordFieldInput"_s), kChangedPassword);
        typeInto(window, visibleItem(window, u"confirmPasswordFieldInput"_s), kChangedPassword);
        clickItem(window, visibleItem(window, u"confirmModifyButton"_s));

        QQuickItem* email = waitVisible(u"emailFieldInput"_s);
        QVERIFY2(email, "the sign-in page did not come back");
        QVERIFY(QTest::qWaitFor(
            [&] { return orvtest::navigatorDepth(window) == 1 && !visibleItem(window, u"homePage"_s); }, kWait));
        QCOMPARE(email->property("text").toString(), QString());
        QVERIFY(!composition->panel().api.token().has_value());
        password = kChangedPassword;
        QVERIFY(snackShown(u"Password changed successfully, please log in again"_s));
        QVERIFY(QTest::qWaitFor([&] { return !trayProxyEntriesEnabled(*composition); }, kWait));
        QByteArray raw;
        const QJsonObject stored = storedPreferences(home, &raw);
        QCOMPARE(stored.value(u"email"_s).toString(u"absent"_s), QString());
        QCOMPARE(stored.value(u"autoLogin"_s).toBool(true), false);
        // The stored password went from the keyring.
        QVERIFY(QTest::qWaitFor([&] { return !keyringPassword(); }, kWait));
    }

    // A reset with a wrong code: the panel's refusal in the error box, the page stays.
    void resetWithAWrongCodeShowsThePanelsRefusal()
    {
        QVERIFY2(registered, "no account: the registration before did not end on the home screen");
        openResetWithANewCode();
        if (QTest::currentTestFailed())
            return;
        typeInto(window, visibleItem(window, u"resetCodeFieldInput"_s),
            resetCode == u"999999"_s ? u"100000"_s : u"999999"_s);
        clickItem(window, visibleItem(window, u"resetButton"_s));
        QQuickItem* error = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (error = visibleItem(window, u"errorText"_s)) != nullptr; }, kWait));
        QCOMPARE(error->property("text").toString(), u"重置密码失败: Wrong e-mail verification code"_s);
        QVERIFY(visibleItem(window, u"resetPasswordPage"_s));
    }

    // The right code: back to the sign-in page with a confirmation.
    void resetWithTheRightCodeGoesBackToTheSignInPage()
    {
        QVERIFY2(registered, "no account: the registration before did not end on the home screen");
        // Left open by the step before, or opened anew when that one failed.
        if (!visibleItem(window, u"resetPasswordPage"_s) || resetCode.isEmpty())
            openResetWithANewCode();
        if (QTest::currentTestFailed())
            return;
        typeInto(window, visibleItem(window, u"resetCodeFieldInput"_s), resetCode);
        clickItem(window, visibleItem(window, u"resetButton"_s));
        QVERIFY(QTest::qWaitFor(
            [&] { return orvtest::navigatorDepth(window) == 1 && !visibleItem(window, u"resetPasswordPage"_s); },
            kWait));
        password = kResetPassword;
        QVERIFY(snackShown(u"Password reset successfully, please login again"_s));
    }

    void theNewPasswordSignsIn()
    {
        QVERIFY2(registered && password == kResetPassword,
            "the password was not reset: the reset before did not end on the sign-in page");
        startOnSignInPage();
        if (QTest::currentTestFailed())
            return;
        QQuickItem* email = waitVisible(u"emailFieldInput"_s);
        QVERIFY(email);
        typeInto(window, email, kAddress);
        typeInto(window, visibleItem(window, u"passwordFieldInput"_s), kResetPassword);
        clickItem(window, visibleItem(window, u"loginButton"_s));
        QVERIFY2(waitVisible(u"homePage"_s), "the new password did not sign in");
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tst_AccountRoad test;
    return orvtest::runClassInWholeClient(test, argc, argv, "the demo panel or the test's home could not be set up");
}

#include "tst_AccountRoad.moc"
