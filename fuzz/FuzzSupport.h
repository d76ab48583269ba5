#pragma once

// What the client-side fuzz targets share: the input as bytes, a scratch folder for the readers
// that take a file, and (FuzzSupport.cpp) a quiet application object.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

namespace orv::fuzz {

inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Runs a reader whose failures are exceptions the product turns into texts; only a crash or
// undefined behaviour inside it is a fault.
template <class F>
void attempt(F&& read)
{
    try {
        read();
    } catch (const std::exception&) {
    }
}

// A folder of this run, emptied before each input so that files one input leaves behind
// (kept copies, replaced files) never change how the next one is read.
inline QString freshFolder()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir)
        dir = std::make_unique<QTemporaryDir>();
    QDir folder(dir->path());
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        QFile::remove(folder.filePath(name));
    return dir->path();
}

inline QString writeFile(const QString& folder, const QString& name, const QByteArray& content)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("the scratch folder cannot be written");
    return path;
}

} // namespace orv::fuzz
