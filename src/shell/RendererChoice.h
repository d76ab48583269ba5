#pragma once

// Which renderer the window draws with, decided before the application object exists.
//
// Without a GPU the only GL driver is a software rasterizer: loading it (and the compiler it
// brings) costs about a third of start-up and some 70 MB resident. Qt Quick's own software
// renderer draws this interface without either; it leaves out shader effects (shadows, blur).
// An explicit choice in the environment is kept.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

namespace orv {

inline bool rendererChosenInEnvironment()
{
    return !qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND");
}

inline bool hasGpuRenderNode()
{
#ifdef Q_OS_LINUX
    return !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
#else
    return true;
#endif
}

// True when the composition root picks the software renderer: no GPU and no choice in the
// environment.
inline bool softwareRendererByDefault()
{
    return !rendererChosenInEnvironment() && !hasGpuRenderNode();
}

} // namespace orv
