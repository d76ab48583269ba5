#pragma once

// What the account pages (registration, password reset, change of password) share: the
// services they are handed, the page's lifetime (nothing changes once the page is gone), the
// running-request flag, the error box, and for the two pages that ask for an e-mail code the
// code request with its 60-second countdown.

#include "model/TimerSource.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orv {

class ApiService;
class PagePorts;
class Preferences;

struct AccountDeps {
    ApiService* api = nullptr;          // none: apiService()
    Preferences* preferences = nullptr; // none: preferences()
    PagePorts* ports = nullptr;         // none: PagePorts::current()
    TimerSource* timers = nullptr;      // none: TimerSource::current()
};

class AccountFormModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)

public:
    explicit AccountFormModel(QObject* parent = nullptr);
    ~AccountFormModel() override;

    // Before the page starts; members left empty take the process-wide services.
    void setDeps(const AccountDeps& deps) { m_deps = deps; }

    // The page is gone: no pending continuation changes anything afterwards.
    Q_INVOKABLE virtual void dispose();

    bool isLoading() const { return m_isLoading; }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool active() const { return m_active; }

signals:
    void stateChanged();
    void errorChanged();
    void validationChanged();
    void fieldsChanged();

protected:
    ApiService& api() const;
    Preferences& prefs() const;
    PagePorts* ports() const;
    TimerSource& timers() const;

    void setLoading(bool value);
    void setError(std::optional<QString> message);
    // One request of the page: the busy flag on and the error box cleared while it runs; its
    // failure, without "Exception: ", in the error box. True when it went through. The action
    // must check active() itself after each wait.
    QCoro::Task<bool> runRequest(std::function<QCoro::Task<>()> action);
    // A field's text, as typed.
    void setText(QString& field, const QString& value)
    {
        if (field != value) {
            field = value;
            emit fieldsChanged();
        }
    }
    // A flag the page shows (the eye toggles).
    void setFlag(bool& field, bool value)
    {
        if (field != value)
            change([&field, value] { field = value; });
    }
    // A snack bar of four seconds, while the page is there.
    void showSnackBar(const QString& text);
    template <class F> void change(F&& apply)
    {
        if (!m_active)
            return;
        apply();
        emit stateChanged();
    }

private:
    AccountDeps m_deps;
    bool m_active = true;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
};

// A page with the e-mail code button.
class EmailCodeModel : public orv::AccountFormModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isCountingDown READ isCountingDown NOTIFY stateChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY stateChanged)
    Q_PROPERTY(bool codeButtonEnabled READ codeButtonEnabled NOTIFY stateChanged)

public:
    static constexpr int kCountdownSeconds = 60;

    explicit EmailCodeModel(QObject* parent = nullptr);
    ~EmailCodeModel() override;

    void dispose() override;

    bool isCountingDown() const { return m_isCountingDown; }
    int countdown() const { return m_countdown; }
    bool codeButtonEnabled() const { return !m_isCountingDown && !isLoading(); }

protected:
    // Asks the panel for a code for `email`; an empty address shows `emptyMessage` in the
    // error box and sends nothing. Success starts the countdown and says so in a snack bar.
    QCoro::Task<> requestCode(QString email, QString emptyMessage);

private:
    void scheduleTick();
    void tick();
    void stopTicking();

    bool m_isCountingDown = false;
    int m_countdown = kCountdownSeconds;
    std::optional<TimerSource::Id> m_tick;
};

} // namespace orv
