/*
 * Converts between an in-memory list of named byte blocks and ZIP bytes, and fills such a list
 * from a JSON object or a folder tree. A backup is collected with the ArchiveExt functions and
 * then passed through encode; decode goes the other way and returns a new Archive. Both directions
 * work on libzip memory sources, so no temporary file is involved. Failures reported by libzip
 * leave as ArchiveError, after the handles and references held at that point are released.
 */
#include "bridge/ArchiveExt.h"

#include "model/Traffic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>
#include <zip.h>

#include <cstdlib>
#include <memory>

namespace orv {

namespace {
QString zipErrorText(zip_error_t* error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}
} // namespace

// Searches from the front, so the first of several entries with the same name is returned. The
// pointer refers into m_entries and must not be used after another addFile; nullptr means no such
// name.
const Archive::Entry* Archive::find(const QString& name) const
{
    for (const Entry& entry : m_entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

QByteArray Archive::encode() const
{
    if (m_entries.isEmpty())
        return {}; // libzip writes no archive without entries
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw ArchiveError(text);
    }
    // The source is reference counted: one reference goes to the archive when it opens, and this
    // extra one lets the finished bytes be read after zip_close has dropped the archive's own.
    zip_source_keep(buffer); // the bytes are read back after the archive is closed
    const std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> keep(buffer, &zip_source_free);

    zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!zip) {
        // `keep` releases the other reference when the exception leaves the function.
        zip_source_free(buffer); // the reference the archive would have taken
        const QString text = zipErrorText(&error);
        zip_error_fini(&error);
        throw ArchiveError(text);
    }
    zip_error_fini(&error);

    for (const Entry& entry : m_entries) {
        // libzip copies nothing until close: the entry's bytes outlive this loop.
        zip_source_t* data = zip_source_buffer(zip, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0);
        const QByteArray name = entry.name.toUtf8();
        // A successful add hands `data` over to the archive; after a failed one it still belongs
        // to this function and is freed below. With ZIP_FL_OVERWRITE a repeated name replaces the
        // earlier entry: two "config.json" entries end up as one, holding the later bytes.
        if (!data || zip_file_add(zip, name.constData(), data, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // The text is copied first, because zip_discard frees the archive that owns it.
            const QString text = QString::fromUtf8(zip_strerror(zip));
            if (data)
                zip_source_free(data);
            zip_discard(zip);
            throw ArchiveError(entry.name + QStringLiteral(": ") + text);
        }
    }
    // The compression and writing happen here. A failed close leaves the archive open, so it has
    // to be discarded; a successful one has already freed it.
    if (zip_close(zip) < 0) {
        const QString text = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        throw ArchiveError(text);
    }

    QByteArray out;
    if (zip_source_open(buffer) < 0)
        throw ArchiveError(zipErrorText(zip_source_error(buffer)));
    // The size is found by seeking to the end; without the seek back the read would start there
    // and yield nothing.
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size > 0) {
        out.resize(qsizetype(size));
        if (zip_source_read(buffer, out.data(), zip_uint64_t(size)) != size) {
            zip_source_close(buffer);
            throw ArchiveError(zipErrorText(zip_source_error(buffer)));
        }
    }
    zip_source_close(buffer);
    return out;
}

Archive Archive::decode(const QByteArray& zipBytes, const Limits& limits)
{
    if (zipBytes.isEmpty())
        throw ArchiveError(QStringLiteral("Not a zip archive")); // libzip would read it as empty
    zip_error_t error;
    zip_error_init(&error);
    // The source refers to the caller's bytes without copying them, so zipBytes has to stay
    // unchanged until the archive is discarded at the end of this function.
    zip_source_t* buffer = zip_source_buffer_create(zipBytes.constData(), zip_uint64_t(zipBytes.size()), 0, &error);
    zip_t* zip = buffer ? zip_open_from_source(buffer, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!zip) {
        const QString text = zipErrorText(&error);
        // A failed open does not take the source over, so it is freed here; after a successful
        // open it goes with the archive.
        if (buffer)
            zip_source_free(buffer);
        zip_error_fini(&error);
        throw ArchiveError(text);
    }
    zip_error_fini(&error);
    // Discarding closes without writing anything back, on the normal return as well as on each
    // throw below.
    const std::unique_ptr<zip_t, void (*)(zip_t*)> closer(zip, &zip_discard);

    Archive archive;
    qint64 total = 0;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        // A field of `stat` means something only when its bit in `valid` is set, so a missing name
        // or size is refused before either is used.
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &stat) < 0 || !(stat.valid & ZIP_STAT_NAME)
            || !(stat.valid & ZIP_STAT_SIZE))
            throw ArchiveError(QString::fromUtf8(zip_strerror(zip)));
        const QString name = QString::fromUtf8(stat.name);
        // ZIP marks a folder by a trailing slash. It holds no bytes and counts towards neither
        // limit.
        if (name.endsWith(QLatin1Char('/')))
            continue;
        // The size is the archive's own claim, checked before anything is allocated for it;
        // the reader below never takes more than that.
        if (stat.size > zip_uint64_t(limits.entrySize))
            throw ArchiveError(name + QStringLiteral(": the entry unpacks to more than %1")
                                          .arg(TrafficValue{limits.entrySize}.show()));
        // The cast cannot overflow, since the size has just been held against entrySize. With the
        // default limits four entries of 64 MiB reach exactly 256 MiB and pass; one more byte in a
        // fifth throws.
        total += qint64(stat.size);
        if (total > limits.totalSize)
            throw ArchiveError(
                QStringLiteral("The archive unpacks to more than %1").arg(TrafficValue{limits.totalSize}.show()));
        zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        if (!file)
            throw ArchiveError(name + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(zip)));
        QByteArray bytes;
        bytes.resize(qsizetype(stat.size));
        const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
        // Both a short read and the -1 of a failed one differ from the stated size, so a partly
        // unpacked entry is never added.
        const bool ok = read == zip_int64_t(stat.size);
        const QString readError = ok ? QString() : QString::fromUtf8(zip_file_strerror(file));
        zip_fclose(file);
        if (!ok)
            throw ArchiveError(name + QStringLiteral(": ") + readError);
        archive.addFile(name, bytes);
    }
    return archive;
}

void ArchiveExt::add(Archive& archive, const Json& object)
{
    const std::string text = object.dump();
    archive.addFile(QStringLiteral("config.json"), QByteArray(text.data(), qsizetype(text.size())));
}

// Recurses depth first with basePath unchanged, so names keep the whole path below it: with base
// /data and folder /data/profiles, the file /data/profiles/a.yaml is stored as "profiles/a.yaml".
// Entries are sorted by name within each folder. Empty folders leave no trace, because only files
// are added.
void ArchiveExt::addDirectoryToArchive(Archive& archive, const QString& folder, const QString& basePath)
{
    const QDir dir(folder);
    if (!dir.exists())
        throw ArchiveError(folder + QStringLiteral(": no such folder"));
    const QDir base(basePath);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& info : entries) {
        // Tested before isDir, which follows links: a link to a parent folder would otherwise make
        // the recursion run in circles.
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            addDirectoryToArchive(archive, info.filePath(), basePath);
            continue;
        }
        if (!info.isFile())
            continue; // sockets, pipes and devices are no backup content
        const QString name = base.relativeFilePath(info.absoluteFilePath());
        // relativeFilePath answers with "../" for a file outside the base and with an absolute
        // path for one on another Windows drive. Neither may become an entry name.
        if (name.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(name))
            throw ArchiveError(info.filePath() + QStringLiteral(": not below ") + basePath);
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            throw ArchiveError(info.filePath() + QStringLiteral(": ") + file.errorString());
        archive.addFile(name, file.readAll());
    }
}

} // namespace orv
