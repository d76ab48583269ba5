/*
 * Checks the three password fields, asks the panel for the change and, once it is accepted, signs
 * the account out. handleSubmit() runs these steps in turn, with the loading flag keeping a second
 * press out. After the wait the model may be gone, so the sign-out works with services taken
 * beforehand, and only the snack bars and the flag depend on self.
 */
#include "screens/panel/account/ChangePasswordViewModel.h"

#include "app/PagePorts.h"
#include "bridge/Preferences.h"
#include "l10n/AppLocalizations.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace orv {

ChangePasswordViewModel::ChangePasswordViewModel(QObject* parent) : PanelPage(parent) {}

void ChangePasswordViewModel::submit()
{
    detach(handleSubmit());
}

// Texts as typed: no trimming, lengths in characters.
bool ChangePasswordViewModel::validate()
{
    const AppLocalizations& l = appLocalizations();
    // Each field's error is assigned before the result is formed, so the page shows the messages
    // together and those of corrected fields are cleared.
    assign(m_currentError, m_current.isEmpty() ? l.pleaseInputCurrentPassword() : QString(),
           &ChangePasswordViewModel::currentPasswordErrorChanged);
    // A new password of size 5 gets the length message, one of size 6 passes; emptiness is tested
    // first, or an empty field would get the length message.
    assign(m_newError,
           m_new.isEmpty()      ? l.pleaseInputNewPassword()
           : m_new.size() < 6   ? l.passwordLengthCannotBeLessThan6()
                                : QString(),
           &ChangePasswordViewModel::newPasswordErrorChanged);
    assign(m_confirmError,
           m_confirm.isEmpty()      ? l.confirmNewPassword()
           : m_confirm != m_new     ? l.twoInputPasswordNotMatch()
                                    : QString(),
           &ChangePasswordViewModel::confirmPasswordErrorChanged);
    return m_currentError.isEmpty() && m_newError.isEmpty() && m_confirmError.isEmpty();
}

QCoro::Task<> ChangePasswordViewModel::handleSubmit()
{
    // validate() comes last, so a press during a request leaves the shown field errors alone.
    if (isLoading() || !active() || !validate())
        co_return;
    QPointer<ChangePasswordViewModel> self(this);
    setLoading(true);
    // Taken now: the sign-out runs also when the page, and this model, are gone.
    ApiService& client = api();
    Preferences& store = prefs();
    PagePorts* p = ports();
    try {
        auto changing = client.changePassword(m_current, m_new);
        const bool changed = co_await changing;
        if (changed) {
            if (self)
                showSnackBar(appLocalizations().changePasswordSuccess());
            // Still inside the try: a failure while signing out also ends as a snack bar, if the
            // page is there.
            auto leaving = signOut(client, store, p);
            co_await leaving;
        }
    } catch (...) {
        const QString text = panel::failureTextPlain(std::current_exception());
        if (self && active())
            showSnackBar(text);
    }
    if (self)
        setLoading(false);
}

QCoro::Task<> ChangePasswordViewModel::signOut(ApiService& client, Preferences& store, PagePorts* p)
{
    client.clearToken();
    store.setBool(Preferences::kAutoLogin, false);
    auto clearing = store.setString(Preferences::kEmail, QString());
    co_await clearing;
    store.remove(Preferences::kPassword);
    if (p) {
        p->updateTray();
        p->replaceNamed(u"/"_s);
    }
}

} // namespace orv
