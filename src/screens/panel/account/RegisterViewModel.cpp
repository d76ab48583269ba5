/*
 * Registers an account from the typed address, password and codes, then signs it in. refresh()
 * fetches the guest configuration, which decides whether an e-mail code is demanded and which
 * address suffixes are offered. The typed text stays in m_emailText, while m_email holds the
 * address to send, composed again by updateEmail() when the text, the chosen suffix or the
 * configuration changes. register_() validates, then runs registration, storing and sign-in as one
 * request, so the loading flag spans them.
 */
#include "screens/panel/account/RegisterViewModel.h"

#include "app/PagePorts.h"
#include "bridge/Preferences.h"
#include "l10n/AppLocalizations.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"

#include <nlohmann/json.hpp>

#include <QPointer>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace orv {

RegisterViewModel::RegisterViewModel(QObject* parent) : EmailCodeModel(parent) {}

void RegisterViewModel::refresh()
{
    if (active())
        detach(initConfig());
}

void RegisterViewModel::sendEmailVerificationCode()
{
    // A chosen domain with nothing before it is no address: no code is asked for it.
    const QString address = usesSuffix() && m_emailPrefix.isEmpty() ? QString() : m_email;
    // With an empty address requestCode() shows this message instead of sending; m_email would
    // hold the bare suffix here and pass its check.
    detach(requestCode(address, appLocalizations().emailInput()));
}

void RegisterViewModel::registerAccount()
{
    detach(register_());
}

// --- guest configuration --------------------------------------------------------------------

QCoro::Task<> RegisterViewModel::initConfig()
{
    QPointer<RegisterViewModel> self(this);
    try {
        ApiService& client = api();
        auto loading = client.fetchEmailWhitelistConfig();
        const Json data = co_await loading;
        if (self && active())
            updateConfigFromData(data);
    } catch (...) {
        // Whatever the cause, the page says only that the configuration is missing.
        if (self)
            setError(u"获取配置失败，请稍后重试"_s);
    }
    // Cleared after a failure as well, so the page does not go on waiting for a configuration.
    if (self && active())
        assign(m_isLoadingConfig, false, &RegisterViewModel::isLoadingConfigChanged);
}

void RegisterViewModel::updateConfigFromData(const Json& data)
{
    // value() throws on anything but an object, hence the check; a missing key gives null, which
    // reads as no verification.
    const Json verify = data.is_object() ? data.value("is_email_verify", Json()) : Json();
    // Only the number 1 turns verification on: 1 and 1.0 do, while true, "1" and 0 do not.
    assign(m_isEmailVerify, verify.is_number() && !verify.is_boolean() && verify.get<double>() == 1.0,
           &RegisterViewModel::isEmailVerifyChanged);
    QStringList suffixList;
    const Json suffixes = data.is_object() ? data.value("email_whitelist_suffix", Json()) : Json();
    if (suffixes.is_array()) {
        for (const Json& entry : suffixes) {
            // Null entries become empty and are dropped below; other non-strings keep their JSON
            // text, so 42 is listed as "42".
            const QString text = entry.is_null()     ? QString()
                                 : entry.is_string() ? QString::fromStdString(entry.get<std::string>())
                                                     : QString::fromStdString(entry.dump());
            if (!text.isEmpty())
                suffixList.append(text);
        }
    }
    // Taken before the list and the choice change, for the comparison below.
    const int index = selectedEmailSuffixIndex();
    assign(m_emailSuffixes, suffixList, &RegisterViewModel::emailSuffixesChanged);
    // The first suffix replaces an earlier choice; an empty list leaves none.
    assign(m_selectedEmailSuffix, m_emailSuffixes.isEmpty() ? std::nullopt : std::optional(m_emailSuffixes.first()),
           &RegisterViewModel::selectedEmailSuffixChanged);
    if (selectedEmailSuffixIndex() != index)
        emit selectedEmailSuffixIndexChanged();
    // Text typed before the configuration came has to be joined with the suffix now.
    updateEmail(m_emailText);
}

// --- the address ----------------------------------------------------------------------------

void RegisterViewModel::updateEmail(const QString& typed)
{
    QString composed;
    if (usesSuffix()) {
        // What follows the first @ gives way to the chosen suffix: " ann@xyz" becomes "ann" with
        // the suffix appended as it stands. The dereference below needs usesSuffix() to be true
        // only while a suffix is chosen.
        m_emailPrefix = typed.section(u'@', 0, 0).trimmed();
        composed = m_emailPrefix + *m_selectedEmailSuffix;
    } else {
        m_emailPrefix = typed.trimmed();
        composed = m_emailPrefix;
    }
    assign(m_email, composed, &RegisterViewModel::emailChanged);
}

void RegisterViewModel::setEmailText(const QString& typed)
{
    assign(m_emailText, typed, &RegisterViewModel::emailTextChanged);
    updateEmail(typed);
}

void RegisterViewModel::setSelectedEmailSuffix(const QString& suffix)
{
    if (suffix.isEmpty() || m_selectedEmailSuffix == suffix)
        return;
    const int index = selectedEmailSuffixIndex();
    m_selectedEmailSuffix = suffix;
    emit selectedEmailSuffixChanged();
    if (selectedEmailSuffixIndex() != index)
        emit selectedEmailSuffixIndexChanged();
    updateEmail(m_emailText);
}

QString RegisterViewModel::validateEmail(const QString& typed) const
{
    const AppLocalizations& l = appLocalizations();
    if (typed.isEmpty())
        return l.emailInput();
    // Only the part before the first @ has to be filled: "ann" and "ann@x" pass, "@x" asks for
    // input, and a second @ is an error.
    if (!m_emailSuffixes.isEmpty()) {
        // The local part is what is sent, so one of blanks only is as empty as none.
        if (typed.section(u'@', 0, 0).trimmed().isEmpty())
            return l.emailInput();
        if (typed.count(u'@') >= 2)
            return l.emailInputError();
        return {};
    }
    // Matched against the text as typed, so a leading blank fails here although updateEmail()
    // would trim it.
    static const QRegularExpression pattern(u"^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"_s);
    return pattern.match(typed).hasMatch() ? QString() : l.pleaseInputEmail();
}

// --- registration ---------------------------------------------------------------------------

bool RegisterViewModel::validate()
{
    const AppLocalizations& l = appLocalizations();
    assign(m_emailError, validateEmail(m_emailText), &RegisterViewModel::emailErrorChanged);
    // A size of 7 gets the length message, 8 passes.
    assign(m_passwordError,
           m_password.isEmpty()      ? l.pleaseInputPassword()
           : m_password.size() < 8   ? l.passwordInputMustBeAtLeast8Characters()
                                     : QString(),
           &RegisterViewModel::passwordErrorChanged);
    assign(m_emailCodeError, m_isEmailVerify && m_emailCode.isEmpty() ? l.pleaseInputEmailCode() : QString(),
           &RegisterViewModel::emailCodeErrorChanged);
    return m_emailError.isEmpty() && m_passwordError.isEmpty() && m_emailCodeError.isEmpty();
}

QCoro::Task<> RegisterViewModel::register_()
{
    if (isLoading() || !active() || !validate())
        co_return;
    if (m_isEmailVerify && m_emailCode.isEmpty()) {
        setError(appLocalizations().pleaseInputEmailCode());
        co_return;
    }
    QPointer<RegisterViewModel> self(this);
    ApiService& client = api();
    Preferences& store = prefs();
    PagePorts* p = ports();
    // Copies, so that typing during the request cannot make the stored or signed-in data differ
    // from what was registered.
    const QString email = m_email;
    const QString password = m_password;
    // An empty invite code is passed as none.
    const std::optional<QString> invite = m_inviteCode.isEmpty() ? std::nullopt : std::optional(m_inviteCode);
    const std::optional<QString> code = m_isEmailVerify ? std::optional(m_emailCode) : std::nullopt;
    // The busy flag stays on through the sign-in that follows; a failure of either shows.
    auto running = runRequest([self, &client, &store, p, email, password, invite, code]() -> QCoro::Task<> {
        auto registering = client.register_(email, password, invite, code);
        co_await registering;
        // The account exists: its sign-in data is kept even when the page is gone.
        auto storing = storeSignInData(store, email, password);
        co_await storing;
        if (!self || !self->active())
            co_return;
        // A failed sign-in throws out to runRequest(), which shows its text; the account and the
        // stored data remain.
        auto signingIn = client.login(email, password);
        co_await signingIn;
        // The tray's proxy entries follow the signed-in account, as after the sign-in page.
        if (p)
            p->updateTray();
        // The page may have been left during the sign-in; then only the tray is updated.
        if (self && self->active() && p)
            p->replaceNamed(u"/home"_s);
    });
    co_await running;
}

// The sign-in page then fills in the account with "remember me" ticked. Each write on its own,
// and none of them can undo the registration: without a keyring the password is simply not
// remembered.
QCoro::Task<> RegisterViewModel::storeSignInData(
    Preferences& store, const QString& email, const QString& passwordArgument)
{
    // The arguments are references, and the password is needed after the first wait, so it is
    // copied into this frame; the e-mail is used before that wait.
    const QString password = passwordArgument;
    try {
        auto write = store.setString(Preferences::kEmail, email);
        co_await write;
    } catch (...) {
    }
    try {
        auto write = store.setString(Preferences::kPassword, password);
        co_await write;
    } catch (...) {
    }
    try {
        store.setBool(Preferences::kAutoLogin, false);
    } catch (...) {
    }
    try {
        store.setBool(Preferences::kRememberAccount, true);
    } catch (...) {
    }
}

} // namespace orv
