/*
 * Calls append their arguments to a list or raise a counter, then answer from fields the test has
 * set beforehand. The coroutine methods await nothing, and a QCoro task starts running at once, so
 * the record is made and the answer read during the call itself, before the caller awaits the
 * task. Each list keeps the order of its own calls, but nothing tells how calls of different kinds
 * interleaved. No call clears a field: an answer stays until the test changes it, and records pile
 * up for the object's life.
 */
#pragma once

// A recorder in place of the application's page ports: every call is written down, and the
// answers are whatever the test puts in the public fields. A test hands it to its pages in
// their PageContext.

#include "app/PagePorts.h"

#include <QList>
#include <QStringList>

#include <stdexcept>
#include <utility>

namespace orvtest {

class RecordingPagePorts : public orv::PagePorts {
public:
    // Pushes and replacements share one list, so their relative order is kept; `replace` tells
    // them apart.
    struct Route {
        QString route;
        QVariant argument;
        bool replace = false;
    };
    struct Snack {
        QString text;
        orv::Millis duration{0};
        orv::SnackTone tone = orv::SnackTone::plain;
    };

    // What the calls answer.
    std::optional<QVariant> routeResult;
    // updateProfile leaves this untouched, so currentProfile keeps giving the test's value even
    // after an update that succeeded.
    std::optional<orv::Profile> profile;
    std::optional<QString> addedProfileId;
    std::optional<QVariantMap> update;
    QString updateFailure;   // non-empty: the update check throws it
    QString profileFailure;  // non-empty: updateProfile throws it
    QByteArray backup;
    QString geoReply;        // the core's answer to updateGeoData
    std::optional<orv::FileInfo> fileInfo;

    // What was called.
    QList<Route> routes;
    QList<Snack> snacks;
    int trayUpdates = 0;
    QList<std::pair<int, bool>> pages;
    int coreRestarts = 0;
    int configUpdates = 0;
    QList<orv::Profile> updatedProfiles;
    QStringList addedUrls;
    int updateChecks = 0;
    // The data and handleError of each call; a nullopt stays distinct from an empty map.
    QList<std::pair<std::optional<QVariantMap>, bool>> updateResults;
    int backups = 0;
    QList<std::pair<QByteArray, orv::RecoveryOption>> recoveries;
    QList<orv::UpdateGeoDataParams> geoUpdates;
    QStringList fileInfoNames;

    RecordingPagePorts() = default;
    RecordingPagePorts(const RecordingPagePorts&) = delete;
    RecordingPagePorts& operator=(const RecordingPagePorts&) = delete;

    // Finishes at once with the set result, as though the page had already closed; no page is
    // opened.
    QCoro::Task<std::optional<QVariant>> pushNamed(const QString& route, const QVariant& argument) override
    {
        routes.append({route, argument, false});
        co_return routeResult;
    }
    void replaceNamed(const QString& route, const QVariant& argument) override { routes.append({route, argument, true}); }
    void showSnackBar(const QString& text, orv::Millis duration, orv::SnackTone tone) override
    {
        snacks.append({text, duration, tone});
    }
    void updateTray() override { ++trayUpdates; }
    void toPage(int index, bool hasAnimate) override { pages.append({index, hasAnimate}); }
    QCoro::Task<> restartCore() override
    {
        ++coreRestarts;
        co_return;
    }
    // Counts requests, with no debouncing: three calls in a row add 3.
    void updateClashConfigDebounce() override { ++configUpdates; }
    QCoro::Task<> updateProfile(const orv::Profile& updated) override
    {
        // Recorded before the failure is raised, so a failed attempt is listed too.
        updatedProfiles.append(updated);
        // The task carries the exception, which surfaces where the caller awaits it and not at the
        // call.
        if (!profileFailure.isEmpty())
            throw std::runtime_error(profileFailure.toStdString());
        co_return;
    }
    // The one port that leaves no record of being called.
    std::optional<orv::Profile> currentProfile() override { return profile; }
    QCoro::Task<std::optional<QString>> addProfileFormURL(const QString& url) override
    {
        addedUrls.append(url);
        co_return addedProfileId;
    }
    QCoro::Task<std::optional<QVariantMap>> checkForUpdateOrThrow() override
    {
        // Counted before the throw; a set updateFailure takes precedence over `update`.
        ++updateChecks;
        if (!updateFailure.isEmpty())
            throw std::runtime_error(updateFailure.toStdString());
        co_return update;
    }
    void checkUpdateResultHandle(const std::optional<QVariantMap>& data, bool handleError) override
    {
        updateResults.append({data, handleError});
    }
    QCoro::Task<QByteArray> backupData() override
    {
        ++backups;
        co_return backup;
    }
    QCoro::Task<> recoveryData(const QByteArray& bytes, orv::RecoveryOption option) override
    {
        recoveries.append({bytes, option});
        co_return;
    }
    QCoro::Task<QString> updateGeoData(const orv::UpdateGeoDataParams& params) override
    {
        geoUpdates.append(params);
        co_return geoReply;
    }
    QCoro::Task<std::optional<orv::FileInfo>> homeFileInfo(const QString& fileName) override
    {
        fileInfoNames.append(fileName);
        co_return fileInfo;
    }
};

} // namespace orvtest
