#pragma once

// What the profile screens are built over. Members left empty take the process-wide ones: the
// controller's profile actions, the panel client, the window's dialogs, the profile services,
// the timer source and the clock. Tests fill `profilesDeps()` before a page is made.

#include "model/ProfileServices.h"
#include "model/TimerSource.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace orv {

class ApiService;
class DialogPresenter;
class ProfileActions;

struct ProfilesDeps {
    ProfileActions* actions = nullptr;
    ApiService* api = nullptr;
    DialogPresenter* dialogs = nullptr;
    std::optional<ProfileServices> profileServices;
    TimerSource* timers = nullptr;
    std::function<QDateTime()> now;

    ProfileActions* actionsOrDefault() const;
    ApiService& apiOrDefault() const;
    DialogPresenter& dialogsOrDefault() const;
    ProfileServices servicesOrDefault() const;
    TimerSource& timersOrDefault() const;
    QDateTime nowOrDefault() const;
};

ProfilesDeps& profilesDeps();

// Waits on the deps' timer source.
QCoro::Task<> sleepFor(Millis duration);
// Runs a task for its effects only.
QCoro::Task<> discard(QCoro::Task<bool> task);

// A message dialog with cancel and confirm: true only on confirm.
QCoro::Task<bool> confirmMessage(DialogPresenter& dialogs, QString title, QString message);

} // namespace orv
