/*
 * Finds cached shader files that cannot be unpacked and deletes them, folder by folder, so that
 * the next use builds them anew.
 */
#include "shell/ShaderCache.h"

#include "model/CommonPrint.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace orv {

int dropDamagedShaders(const QString& cacheDir)
{
    int dropped = 0;
    const QStringList folders = QDir(cacheDir).entryList({QStringLiteral("_qt_QGfxShaderBuilder_*")}, QDir::Dirs);
    for (const QString& folder : folders) {
        QDirIterator files(QDir(cacheDir).filePath(folder), {QStringLiteral("*.qsb")}, QDir::Files);
        while (files.hasNext()) {
            // An empty file also unpacks to nothing, and one that cannot be opened fails the same
            // test; both go on to removal.
            QFile file(files.next());
            // The builder stores each shader compressed: a cut-off file no longer unpacks.
            if (file.open(QIODevice::ReadOnly) && !qUncompress(file.readAll()).isEmpty())
                continue;
            file.close();
            // Counted only when the removal succeeds, so the result can be lower than the number
            // of damaged files.
            if (file.remove())
                ++dropped;
        }
    }
    if (dropped > 0)
        commonPrint().log(QStringLiteral("Damaged shader cache files removed: %1").arg(dropped));
    return dropped;
}

} // namespace orv
