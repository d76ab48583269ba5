/*
 * Stands in for the real controller in shell tests: each override appends a line to one shared
 * list and does none of the work, so a test can check which calls came and in what order.
 */
#pragma once

// Records every controller call the shell makes, by name.

#include "shell/ShellController.h"

#include <QStringList>

namespace orvtest {

class FakeShellController final : public orv::ShellController {
public:
    // Oldest first, repeats kept; updateViewWidth and changeMode add their argument after a space,
    // as in "changeMode rule".
    QStringList calls;
    int profileRuns = 0;

    // A QCoro task starts running when called, so the entry is there even if the caller never
    // awaits it.
    QCoro::Task<> init() override { calls.append(QStringLiteral("init")); co_return; }
    void initLink() override { calls.append(QStringLiteral("initLink")); }
    QCoro::Task<> handleBackOrExit() override { calls.append(QStringLiteral("handleBackOrExit")); co_return; }
    QCoro::Task<> handleExit() override { calls.append(QStringLiteral("handleExit")); co_return; }
    // No delay or merging here: three quick calls leave three entries.
    void savePreferencesDebounce() override { calls.append(QStringLiteral("savePreferencesDebounce")); }
    QCoro::Task<> savePreferences() override { calls.append(QStringLiteral("savePreferences")); co_return; }
    void updateTray() override { calls.append(QStringLiteral("updateTray")); }
    // QString::number keeps six significant digits: 800.0 gives "updateViewWidth 800", 1234.567
    // gives "updateViewWidth 1234.57".
    void updateViewWidth(double w) override { calls.append(QStringLiteral("updateViewWidth ") + QString::number(w)); }
    void updateSystemColorSchemes(const orv::ColorSchemes&) override { calls.append(QStringLiteral("updateSystemColorSchemes")); }
    void updateGroupsDebounce() override { calls.append(QStringLiteral("updateGroupsDebounce")); }
    QCoro::Task<> autoUpdateProfiles() override
    {
        ++profileRuns;
        calls.append(QStringLiteral("autoUpdateProfiles"));
        co_return;
    }
    void updateStart() override { calls.append(QStringLiteral("updateStart")); }
    void changeMode(orv::Mode mode) override
    {
        // Any mode other than rule is logged as global.
        calls.append(QStringLiteral("changeMode ") + (mode == orv::Mode::rule ? QStringLiteral("rule") : QStringLiteral("global")));
    }
    void updateTun() override { calls.append(QStringLiteral("updateTun")); }
    void updateSystemProxy() override { calls.append(QStringLiteral("updateSystemProxy")); }
    void updateAutoLaunch() override { calls.append(QStringLiteral("updateAutoLaunch")); }
};

} // namespace orvtest
