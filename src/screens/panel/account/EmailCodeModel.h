#pragma once

// A page with the e-mail code button (registration, password reset): the code request with
// its 60-second countdown.

#include "model/TimerSource.h"
#include "screens/panel/PanelPage.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class EmailCodeModel : public orv::PanelPage {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isCountingDown READ isCountingDown NOTIFY isCountingDownChanged)
    Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
    Q_PROPERTY(bool codeButtonEnabled READ codeButtonEnabled NOTIFY codeButtonEnabledChanged)

public:
    static constexpr int kCountdownSeconds = 60;

    explicit EmailCodeModel(QObject* parent = nullptr);
    ~EmailCodeModel() override;

    void dispose() override;

    bool isCountingDown() const { return m_isCountingDown; }
    int countdown() const { return m_countdown; }
    bool codeButtonEnabled() const { return m_codeButtonEnabled; }

signals:
    void isCountingDownChanged();
    void countdownChanged();
    void codeButtonEnabledChanged();

protected:
    // Asks the panel for a code for `email`; an empty address shows `emptyMessage` in the
    // error box and sends nothing. Success starts the countdown and says so in a snack bar.
    QCoro::Task<> requestCode(const QString& email, const QString& emptyMessage);

private:
    void setCountingDown(bool value);
    void setCountdown(int value);
    void updateCodeButton();
    void scheduleTick();
    void tick();
    void stopTicking();

    bool m_isCountingDown = false;
    int m_countdown = kCountdownSeconds;
    bool m_codeButtonEnabled = true;
    std::optional<TimerSource::Id> m_tick;
};

} // namespace orv
