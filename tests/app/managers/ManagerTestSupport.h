/*
 * Lets a test watch a manager from outside without a real controller, user interface or core.
 * StateFixture supplies the state the manager observes, HookRecorder hands it callbacks that note
 * each call, RecordingInteraction collects its notices, and RecordingLink keeps the request lines
 * meant for the core. A test changes a state or feeds an event, then reads these records.
 */
#pragma once

// What the manager tests share: one global state with its containers and selectors, recording
// hooks, a recording notice layer and a core link that only records the lines it would send.

#include "app/GlobalState.h"
#include "app/ManagerHooks.h"
#include "app/Providers.h"
#include "app/Selectors.h"

#include "bridge/ClashHandlerInterface.h"

#include <QStringList>

#include <optional>

namespace orv::test {

// A task with nothing to wait for, used where a hook has to return one.
inline QCoro::Task<> doneTask()
{
    co_return;
}

// The value is taken by value so that it lives in the coroutine frame. A reference could dangle if
// the task were resumed later.
template <class T>
QCoro::Task<T> valueTask(T value)
{
    co_return value;
}

// The order of the members matters: p is built from gs and s from p, and they are destroyed in
// reverse.
struct StateFixture {
    GlobalState gs;
    StateProviders p{gs};
    Selectors s{p};
};

// Every hook appends its name (and argument, where it has one) to `calls`.
struct HookRecorder {
    QStringList calls;
    QList<Delay> delays;
    QList<std::optional<Brightness>> brightness;

    qsizetype count(const QString& name) const { return calls.count(name); }

    // The callbacks capture this, so the recorder must stay at its address and outlive whoever
    // holds the hooks.
    ManagerHooks hooks()
    {
        ManagerHooks h;
        const auto plain = [this](const char* name) {
            return [this, name] { calls.append(QString::fromLatin1(name)); };
        };
        // The call is noted when the hook is invoked, even if the returned task is not awaited.
        const auto async = [this](const char* name) {
            return [this, name] {
                calls.append(QString::fromLatin1(name));
                return doneTask();
            };
        };
        h.handleChangeProfile = plain("handleChangeProfile");
        h.updateClashConfigDebounce = plain("updateClashConfigDebounce");
        h.setDelay = [this](const Delay& d) {
            calls.append(QStringLiteral("setDelay"));
            delays.append(d);
        };
        h.updateGroupsDebounce = plain("updateGroupsDebounce");
        h.updateStart = plain("updateStart");
        h.updateVisible = async("updateVisible");
        h.updateMode = plain("updateMode");
        h.updateSystemProxy = plain("updateSystemProxy");
        h.updateTun = plain("updateTun");
        h.updateTray = async("updateTray");
        h.savePreferences = async("savePreferences");
        h.updateBrightness = [this](std::optional<Brightness> b) {
            calls.append(QStringLiteral("updateBrightness"));
            brightness.append(b);
        };
        h.updateLocalIp = async("updateLocalIp");
        h.addCheckIpNumDebounce = plain("addCheckIpNumDebounce");
        h.render.pause = plain("render.pause");
        h.render.resume = plain("render.resume");
        h.render.active = plain("render.active");
        h.window.show = async("window.show");
        return h;
    }
};

class RecordingInteraction final : public Interaction {
public:
    QStringList notices;

    // Answers with no choice and leaves no record; only showNotice is recorded.
    QCoro::Task<std::optional<bool>> showMessage(const QString&, const QString&, const std::optional<QString>&) override
    {
        return valueTask<std::optional<bool>>(std::nullopt);
    }
    void showNotice(const QString& text) override { notices.append(text); }
    void launchUrl(const QString&) override {}
    QString catalogText(const QString& key) override { return key; }
};

// A link without a core: the request lines are kept, nothing is answered.
class RecordingLink final : public ClashHandlerInterface {
public:
    using ClashHandlerInterface::ClashHandlerInterface;
    QStringList lines;

    QStringList linesOf(const QString& method) const
    {
        QStringList out;
        // The closing quote makes the match exact: "setState" does not find a longer method name
        // that starts with it.
        const QString tag = QStringLiteral("\"method\":\"") + method + u'"';
        for (const QString& line : lines)
            if (line.contains(tag))
                out.append(line);
        return out;
    }

    QCoro::Task<bool> preload() override { return valueTask(true); }
    QCoro::Task<bool> shutdown() override { return valueTask(true); }
    QCoro::Task<bool> destroy() override { return valueTask(true); }

protected:
    void sendMessage(const QString& line) override { lines.append(line); }
};

} // namespace orv::test
