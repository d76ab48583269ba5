#pragma once

// Qt's graphical effects keep the shaders they build in the cache folder, written in place: a
// run killed while it wrote one leaves a damaged file that every later run fails to load, and
// the effect then draws nothing. Removed before the interface loads, such a file is built again.

#include <QString>

namespace orv {

// Removes every shader file below `cacheDir` that no longer unpacks; how many went.
int dropDamagedShaders(const QString& cacheDir);

} // namespace orv
