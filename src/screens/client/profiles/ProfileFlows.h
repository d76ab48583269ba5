#pragma once

// The profiles page's actions on stored profiles, one flow each, over the profile screens'
// context: updating every subscription profile at once, syncing one card, exporting one
// card's file and deleting one after a confirmation. Each copies its arguments before it first
// waits, so a caller may hand in temporaries.

#include "model/Profile.h"
#include "screens/client/profiles/ProfilesContext.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace orv {

class ProfileActions;

namespace profileFlows {

// Downloads every subscription profile at once (file profiles are skipped), each card spinning
// meanwhile; the failures come in one dialog, and their cards stop spinning.
QCoro::Task<> updateAll(const ProfilesContext& contextRef);
// Downloads one subscription profile again; a failure is shown and the card stops spinning.
QCoro::Task<> sync(const ProfilesContext& contextRef, const Profile& profileRef);
// Saves the profile's file where the user picks; a saved file is told of only while the page
// `stillShown`.
QCoro::Task<> exportFile(const ProfilesContext& contextRef, const Profile& profileRef,
                         const std::function<bool()>& stillShownRef);
// Deletes the profile once the user confirms.
QCoro::Task<> remove(const ProfilesContext& contextRef, const QString& idRef);

} // namespace profileFlows

// Stores the copy only while a profile of that id is still stored, so a late answer never
// brings a deleted profile back.
void storeIfPresent(ProfileActions& actions, const Profile& profile);

} // namespace orv
