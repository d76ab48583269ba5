#include "bridge/Picker.h"

#include "bridge/AppPath.h"
#include "model/Helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <stb_image.h>

#include <climits>
#include <memory>

namespace orv {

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
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw PickerError(*path + QStringLiteral(": ") + file.errorString());
    if (maxSize && file.size() > *maxSize)
        throw PickerError(QStringLiteral("%1 is larger than %2 MiB, the most this file may be")
                              .arg(QFileInfo(*path).fileName())
                              .arg(*maxSize / (1024 * 1024)));
    co_return PickedFile{QFileInfo(*path).fileName(), file.readAll()};
}

void Picker::writeFile(const QString& path, const QByteArray& bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw PickerError(folder + QStringLiteral(": the folder cannot be created"));
    // Written aside and renamed, so a failure never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw PickerError(path + QStringLiteral(": ") + file.errorString());
}

QCoro::Task<std::optional<QString>> Picker::saveFile(QString fileName, QByteArray bytes)
{
    const QString folder = m_downloadFolder();
    auto dialog = dialogs().saveFile(folder, fileName);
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
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw PickerError(*path + QStringLiteral(": ") + file.errorString());
    const auto text = decodeQrCode(file.readAll());
    if (!text || !StringExtension::isUrl(*text))
        throw PickerError(m_invalidQr());
    co_return text;
}

} // namespace orv
