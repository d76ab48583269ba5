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

#ifdef ORV_BIN_DIR
// One of the programs the build makes (TarnvikCore, demo-panel, …): beside the tests, or in the
// folder ORV_PROGRAM_DIR names, so the same tests can drive what another compiler built.
inline QString programPath(const QString& name)
{
    const QString other = qEnvironmentVariable("ORV_PROGRAM_DIR");
    if (!other.isEmpty())
        return other + u'/' + name;
    return QString::fromStdString((executableDir() / ORV_BIN_DIR / name.toStdString()).lexically_normal().string());
}
#endif
#endif

} // namespace orv
