#pragma once

// What the profile screens are built over: the controller's profile actions, the panel client,
// the dialogs, the profile services, the timer source, the clock and the selectors the list
// follows. The composition hands the
// product's to the engine, a test its own; a view-model QML makes takes its engine's in
// classBegin(), one a test makes is handed it. Every member is set.

#include "model/ProfileServices.h"
#include "model/TimerSource.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>

class QObject;

namespace orv {

class ApiService;
class DialogPresenter;
class ProfileActions;
class Selectors;

struct ProfilesContext {
    ProfileActions* actions = nullptr;
    ApiService* api = nullptr;
    DialogPresenter* dialogs = nullptr;
    const ProfileServices* profileServices = nullptr;
    TimerSource* timers = nullptr;
    std::function<QDateTime()> now;
    Selectors* selectors = nullptr;
};

// The context of the engine that made `viewModel`; a missing one, or one with a member unset,
// stops the process.
const ProfilesContext& profilesContextOf(const QObject& viewModel);
// `context` for `viewModel`, checked as above.
const ProfilesContext& checkedProfilesContext(const ProfilesContext& context, const QObject& viewModel);

// Waits on the context's timer source.
QCoro::Task<> sleepFor(TimerSource& timers, Millis duration);
// Runs a task for its effects only.
QCoro::Task<> discard(QCoro::Task<bool>&& started);

// A message dialog with cancel and confirm: true only on confirm.
QCoro::Task<bool> confirmMessage(DialogPresenter& dialogs, const QString& title, const QString& message);

} // namespace orv
