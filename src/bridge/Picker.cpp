#include "bridge/Picker.h"

#include "bridge/AppPath.h"
#include "model/Helpers.h"
#include "model/PrivateFiles.h"
#include "model/Worker.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace orv {

namespace {

// A picked file read whole, or the message that says why it was not.
struct ReadFile {
    QByteArray bytes;
    QString error;
};

// Runs on a worker thread: a large file (a backup may be hundreds of MiB) never holds up the
// interface while it is read.
ReadFile readPicked(const QString& path, std::optional<qint64> maxSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, path + QStringLiteral(": ") + file.errorString()};
    if (maxSize && file.size() > *maxSize)
        return {{},
                QStringLiteral("%1 is larger than %2 MiB, the most this file may be")
                    .arg(QFileInfo(path).fileName())
                    .arg(*maxSize / (1024 * 1024))};
    // Read to the bound even when the file grows after its size was taken.
    QByteArray bytes = maxSize ? file.read(*maxSize + 1) : file.readAll();
    if (maxSize && bytes.size() > *maxSize)
        return {{},
                QStringLiteral("%1 is larger than %2 MiB, the most this file may be")
                    .arg(QFileInfo(path).fileName())
                    .arg(*maxSize / (1024 * 1024))};
    if (file.error() != QFileDevice::NoError)
        return {{}, path + QStringLiteral(": ") + file.errorString()};
    return {std::move(bytes), {}};
}

} // namespace

Picker& Picker::instance()
{
    static Picker picker;
    return picker;
}

Picker::Picker()
    : m_downloadFolder([] { return appPath().downloadDirPath().value_or(QDir::homePath()); })
    , m_invalidQr([] { return QStringLiteral("Please upload a valid QR code"); })
{
}

FileDialogs& Picker::dialogs() const
{
    if (!m_dialogs)
        throw PickerError(QStringLiteral("no file dialogs in this process"));
    return *m_dialogs;
}

QCoro::Task<std::optional<PickedFile>> Picker::pickerFile(std::optional<qint64> maxSize)
{
    // Arguments are made before the co_await statement: GCC 12 may destroy temporaries of an
    // awaited expression twice.
    const QString folder = m_downloadFolder();
    auto dialog = dialogs().openFile(folder);
    const auto path = co_await dialog;
    if (!path)
        co_return std::nullopt;
    const QString chosen = *path;
    const auto job = [chosen, maxSize] { return readPicked(chosen, maxSize); };
    QCoro::Task<ReadFile> reading = onWorker<ReadFile>(job);
    ReadFile read = co_await reading;
    if (!read.error.isEmpty())
        throw PickerError(read.error);
    co_return PickedFile{QFileInfo(chosen).fileName(), std::move(read.bytes)};
}

void Picker::writeFile(const QString& path, const QByteArray& bytes)
{
    // Written aside and renamed, so a failure never leaves half a file; backups and profiles
    // carry credentials, so the file is the user's alone.
    if (const QString failure = PrivateFiles::write(path, bytes); !failure.isEmpty())
        throw PickerError(failure);
}

QString Picker::plainFileName(const QString& name)
{
    QString plain = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    plain.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format; });
    plain = plain.trimmed();
    qsizetype dots = 0;
    while (dots < plain.size() && plain.at(dots) == u'.')
        ++dots;
    return plain.mid(dots).trimmed();
}

QCoro::Task<std::optional<QString>> Picker::saveFile(const QString& fileName, const QByteArray& bytesArgument)
{
    const QByteArray bytes = bytesArgument;
    const QString folder = m_downloadFolder();
    auto dialog = dialogs().saveFile(folder, plainFileName(fileName));
    const auto path = co_await dialog;
    if (!path)
        co_return std::nullopt;
    writeFile(*path, bytes);
    co_return path;
}

std::optional<QString> Picker::decodeQrCode(const QByteArray& imageBytes)
{
    if (imageBytes.isEmpty() || imageBytes.size() > INT_MAX)
        return std::nullopt;
    int width = 0;
    int height = 0;
    int channels = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(imageBytes.constData()), int(imageBytes.size()),
                              &width, &height, &channels, 1),
        &stbi_image_free);
    if (!pixels)
        return std::nullopt;
    const ZXing::ImageView image(pixels.get(), width, height, ZXing::ImageFormat::Lum);
    const auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(image, hints);
    if (!result.isValid())
        return std::nullopt;
    return QString::fromStdString(result.text());
}

QCoro::Task<std::optional<QString>> Picker::pickerConfigQRCode()
{
    auto dialog = dialogs().pickImage();
    const auto path = co_await dialog;
    if (!path)
        co_return std::nullopt;
    // Read and decoded on a worker thread, with a copy of the path.
    struct Found {
        std::optional<QString> text;
        QString error;
    };
    const QString chosen = *path;
    const auto job = [chosen]() -> Found {
        const ReadFile read = readPicked(chosen, kMaxQrImageSize);
        if (!read.error.isEmpty())
            return {std::nullopt, read.error};
        return {decodeQrCode(read.bytes), {}};
    };
    QCoro::Task<Found> decoding = onWorker<Found>(job);
    const Found found = co_await decoding;
    if (!found.error.isEmpty())
        throw PickerError(found.error);
    const std::optional<QString>& text = found.text;
    if (!text || !StringExtension::isUrl(*text))
        throw PickerError(m_invalidQr());
    co_return text;
}

} // namespace orv
