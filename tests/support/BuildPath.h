#pragma once
// Folders of the source and build trees, as seen from the test executables.
//
// Build definitions such as ORV_FIXTURES and ORV_BIN_DIR hold paths relative to the folder the
// executables are built into, so the compile lines are the same in every checkout and the
// compiler cache serves a clone in another folder. They are resolved here, at run time, against
// the running executable's own folder.

#include <filesystem>
#include <string>

#ifdef QT_CORE_LIB
#include <QString>
#endif

namespace orv {

// The running executable's folder; readable before QCoreApplication exists (static initialisers).
inline std::filesystem::path executableDir()
{
    static const std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return dir;
}

// A trailing slash is kept, so callers can append a file name.
inline std::string buildPathStd(const char *relative)
{
    return (executableDir() / relative).lexically_normal().string();
}

#ifdef QT_CORE_LIB
inline QString buildPath(const char *relative)
{
    return QString::fromStdString(buildPathStd(relative));
}
#endif

} // namespace orv
