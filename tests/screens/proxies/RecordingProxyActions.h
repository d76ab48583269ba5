/*
 * Implements the controller interface over plain public fields: a test fills in the groups, card
 * states or failure it wants, runs the code under test, then reads back what was asked. Commands
 * leave text lines in `calls` in call order, while delay results, delay requests and sort bumps
 * have fields of their own. getDelay() suspends on a completer kept in `pending` until answer()
 * resumes it, so the test decides when a measurement ends. `delayRequests` and `pending` grow
 * together, so one index means the same request in both.
 */
#pragma once

// A stand-in for the controller's proxy operations that records every call; delay tests stay
// pending until the test completes them.

#include "screens/client/proxies/ProxyActions.h"

#include "model/Future.h"

#include <QHash>
#include <QStringList>

#include <stdexcept>

namespace orvtest {

using namespace Qt::Literals::StringLiterals;

class RecordingProxyActions : public orv::ProxyActions {
public:
    QList<orv::Group> groups;
    std::optional<QString> currentGroupName;
    QHash<QString, orv::ProxyCardState> cardStates; // absent: the name itself, no test URL
    QString defaultTestUrl = QStringLiteral("http://127.0.0.1/generate_204");
    QString updateFailure; // non-empty: updateProfile throws it

    QStringList calls;
    QList<orv::Delay> delays;
    QList<std::pair<QString, QString>> delayRequests; // (url, proxy)
    QList<orv::Completer<orv::Delay>> pending;
    int sortBumps = 0;
    orv::Completer<bool> updateGate; // updateProfile waits for it when `holdUpdate`
    bool holdUpdate = false;

    std::optional<QString> getSelectedProxyName(const QString& groupName) override
    {
        for (const auto& g : groups)
            if (g.name == groupName)
                return g.now;
        return std::nullopt;
    }
    void updateCurrentSelectedMap(const QString& g, const QString& p) override { calls << u"select "_s + g + u'=' + p; }
    QCoro::Task<> changeProxy(const QString& g, const QString& p) override
    {
        calls << u"change "_s + g + u'=' + p;
        co_return;
    }
    void changeProxyDebounce(const QString& g, const QString& p) override { calls << u"debounce "_s + g + u'=' + p; }
    void toPage(int index) override { calls << u"page "_s + QString::number(index); }
    std::optional<QString> getCurrentGroupName() override { return currentGroupName; }
    void updateCurrentGroupName(const QString& name) override { calls << u"group "_s + name; }
    QList<orv::Group> getCurrentGroups() override { return groups; }
    QCoro::Task<> updateProfile(const orv::Profile& profile) override
    {
        calls << u"update "_s + profile.id;
        // The call is recorded before this wait, so a test can see a held update as started.
        // `updateFailure` is read only after the gate opens.
        if (holdUpdate) {
            const orv::Future<bool> gate = updateGate.future();
            co_await gate;
        }
        // Thrown inside the coroutine, so it reaches the caller at its co_await and not at the
        // plain call.
        if (!updateFailure.isEmpty())
            throw std::runtime_error(updateFailure.toStdString());
    }
    orv::ProxyCardState getProxyCardState(const QString& name) override
    {
        return cardStates.value(name, orv::ProxyCardState{name, std::nullopt});
    }
    QString getRealTestUrl(const std::optional<QString>& url) override
    {
        // A missing URL and an empty one both fall back to the default.
        return url && !url->isEmpty() ? *url : defaultTestUrl;
    }
    // The members as given, or in reverse (a stand-in for a changed delay order).
    bool sortReversed = false;
    QList<orv::Proxy> getSortProxies(const QList<orv::Proxy>& proxies, const std::optional<QString>&) override
    {
        if (!sortReversed)
            return proxies;
        return QList<orv::Proxy>(proxies.rbegin(), proxies.rend());
    }
    void setDelay(const orv::Delay& delay) override { delays << delay; }
    void addSortNum() override { ++sortBumps; }
    QCoro::Task<orv::Delay> getDelay(const QString& url, const QString& proxyName) override
    {
        delayRequests << std::pair(url, proxyName);
        const orv::Completer<orv::Delay> done;
        // The copy must share its state with `done`: answer() completes the copy, while this
        // coroutine awaits the future of the original.
        pending << done;
        const orv::Future<orv::Delay> result = done.future();
        orv::Delay delay = co_await result;
        co_return delay;
    }
    void showNotifier(const QString& text) override { calls << u"toast "_s + text; }

    // Completes the pending tests from `from` to `to` (exclusive) with a value of 42.
    void answer(qsizetype from, qsizetype to)
    {
        // A `to` past the end is cut to what is pending. The pair is stored as (url, proxy) but
        // Delay takes the name first, hence `second` before `first`.
        for (qsizetype i = from; i < to && i < pending.size(); ++i)
            pending[i].complete(orv::Delay{delayRequests[i].second, delayRequests[i].first, 42});
    }
};

} // namespace orvtest
