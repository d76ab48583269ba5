#pragma once

// The file and image pickers. The dialogs themselves are the desktop shell's (FileDialogs);
// what happens with the chosen paths lives here: reading, saving with folder creation, and
// reading the address in a QR-code image.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace orv {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path, or none when the dialog was cancelled.
    virtual QCoro::Task<std::optional<QString>> openFile(const QString& startFolder) = 0;
    virtual QCoro::Task<std::optional<QString>> saveFile(const QString& startFolder, const QString& suggestedName) = 0;
    virtual QCoro::Task<std::optional<QString>> pickImage() = 0;
};

// A failure the user should read; the text is the message to show.
class PickerError : public std::runtime_error {
public:
    explicit PickerError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

struct PickedFile {
    QString name;
    QByteArray bytes;
};

class Picker {
public:
    static Picker& instance();

    // The most a picked QR image may weigh.
    static constexpr qint64 kMaxQrImageSize = 32 * 1024 * 1024;

    // A file larger than `maxSize` (when given) is refused with a PickerError before it is read.
    // Files are read on a worker thread.
    QCoro::Task<std::optional<PickedFile>> pickerFile(std::optional<qint64> maxSize = std::nullopt);
    // Writes `bytes` to the chosen path (creating missing folders) and returns it. The dialog
    // is pre-filled with `plainFileName(fileName)`: names come from outside (a server's
    // Content-Disposition), and a folder in one would choose where the file goes.
    QCoro::Task<std::optional<QString>> saveFile(const QString& fileName, const QByteArray& bytes);
    // The last component of a name, without control characters, surrounding blanks or leading
    // dots; empty when nothing is left ("..", "/").
    static QString plainFileName(const QString& name);
    // The URL in the first QR code of a picked image; PickerError when there is none.
    QCoro::Task<std::optional<QString>> pickerConfigQRCode();

    // The text of the first QR code in an encoded image (PNG, JPEG, BMP, GIF, PNM), if any.
    static std::optional<QString> decodeQrCode(const QByteArray& imageBytes);
    // Writes `bytes` over `path`, creating its folders; throws PickerError on failure.
    static void writeFile(const QString& path, const QByteArray& bytes);

    // Wiring: the dialogs, the folder dialogs start in, and the text shown for an image
    // without a usable code (the catalog's pleaseUploadValidQrcode).
    void setDialogs(FileDialogs* dialogs) { m_dialogs = dialogs; }
    bool hasDialogs() const { return m_dialogs != nullptr; }
    void setDownloadFolder(std::function<QString()> folder) { m_downloadFolder = std::move(folder); }
    void setInvalidQrMessage(std::function<QString()> message) { m_invalidQr = std::move(message); }

private:
    Picker();
    FileDialogs& dialogs() const;

    FileDialogs* m_dialogs = nullptr;
    std::function<QString()> m_downloadFolder;
    std::function<QString()> m_invalidQr;
};

inline Picker& picker()
{
    return Picker::instance();
}

} // namespace orv
