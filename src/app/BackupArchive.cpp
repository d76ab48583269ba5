/*
 * Packs the settings and the profile files into a ZIP, and takes such a ZIP apart again in two
 * stages. read() decodes everything in memory and sorts the entries into settings, restorable
 * files and skipped names, without touching the disk. writeFiles() then puts the files under the
 * data folder, checking each name again and also the folders on the way. Call read() first, so
 * that a damaged archive or bad settings throw before a file is replaced.
 */
#include "app/BackupArchive.h"

#include "model/PrivateFiles.h"
#include "model/ProfileServices.h"
#include "model/Record.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>

#include <zip.h>

#include <sys/stat.h>

#include <memory>

namespace orv::BackupArchive {

namespace {

Json parseEntry(const Archive::Entry& entry)
{
    return parseJson(jsonBytes(entry.bytes));
}

} // namespace

QByteArray build(const Json& config, const QString& homeDir, const QString& profilesDir)
{
    Archive archive;
    ArchiveExt::add(archive, config);
    // Without a profiles folder the backup holds the settings alone.
    if (QFileInfo::exists(profilesDir))
        ArchiveExt::addDirectoryToArchive(archive, profilesDir, homeDir);
    return archive.encode();
}

bool isRestorableName(const QString& name)
{
    // The bare prefix is refused too, since it names the folder and no file in it.
    if (!name.startsWith(kProfilesPrefix) || name.size() == kProfilesPrefix.size())
        return false;
    if (name.contains(QLatin1Char('\\')) || name.contains(QChar(0)) || QDir::isAbsolutePath(name))
        return false;
    const QStringList steps = name.split(QLatin1Char('/'));
    // "profiles/a/../b" splits into "profiles", "a", "..", "b" and fails at the third step. An
    // empty step comes from a double or a trailing slash, so folder entries such as "profiles/a/"
    // fail as well.
    for (const QString& step : steps) {
        if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String(".."))
            return false;
    }
    return !name.endsWith(QLatin1String(".json"));
}

QStringList linkEntryNames(const QByteArray& zipBytes)
{
    QStringList out;
    if (zipBytes.isEmpty())
        return out;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the bytes: they stay with `zipBytes`, which must outlive the
    // open archive.
    zip_source_t* buffer = zip_source_buffer_create(zipBytes.constData(), zip_uint64_t(zipBytes.size()), 0, &error);
    zip_t* zip = buffer ? zip_open_from_source(buffer, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it, and freeing it here would be a double free.
        if (buffer)
            zip_source_free(buffer);
        return out; // the decoder reports the damage
    }
    // Discarding closes the archive without writing anything back.
    const std::unique_ptr<zip_t, void (*)(zip_t*)> closer(zip, &zip_discard);
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip, zip_uint64_t(i), 0, &system, &attributes) < 0)
            continue;
        if (system != ZIP_OPSYS_UNIX)
            continue;
        // Unix archives keep the file mode in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, octal
        // 120777, which is a symbolic link.
        const mode_t mode = mode_t(attributes >> 16);
        if (S_ISLNK(mode)) {
            const char* name = zip_get_name(zip, zip_uint64_t(i), 0);
            if (name)
                out.append(QString::fromUtf8(name));
        }
    }
    return out;
}

Contents read(const QByteArray& zip)
{
    const Archive archive = Archive::decode(zip);
    const Archive::Entry* configEntry = nullptr;
    const Archive::Entry* legacyEntry = nullptr;
    for (const Archive::Entry& entry : archive.entries()) {
        if (!entry.name.endsWith(QLatin1String(".json")))
            continue;
        // With duplicate names the first entry wins.
        if (entry.name == kConfigEntry && !configEntry)
            configEntry = &entry;
        else if (entry.name == kLegacyClashConfigEntry && !legacyEntry)
            legacyEntry = &entry;
    }
    if (!configEntry)
        throw RecoveryError(QStringLiteral("invalid backup file"));

    Contents out;
    out.config = Config::compatibleFromJson(parseEntry(*configEntry));
    // The older separate file replaces the overrides that came with the main settings.
    if (legacyEntry)
        out.config.patchClashConfig = fromJson<ClashConfig>(parseEntry(*legacyEntry));

    // A profile id names a file and a folder: one that could reach elsewhere is not restored.
    QList<Profile> profiles;
    for (const Profile& profile : std::as_const(out.config.profiles)) {
        if (isValidProfileId(profile.id))
            profiles.append(profile);
    }
    out.config.profiles = profiles;
    if (out.config.currentProfileId && !isValidProfileId(*out.config.currentProfileId))
        out.config.currentProfileId.reset();

    const QStringList links = linkEntryNames(zip);
    for (const Archive::Entry& entry : archive.entries()) {
        if (entry.name.endsWith(QLatin1String(".json")))
            continue;
        // Links are matched by name, so an ordinary entry sharing its name with a link entry is
        // skipped too.
        if (!isRestorableName(entry.name) || links.contains(entry.name)) {
            out.skipped.append(entry.name);
            continue;
        }
        out.files.append(entry);
    }
    return out;
}

void writeFiles(const QString& homeDir, const QList<Archive::Entry>& files, QStringList* skipped)
{
    const QDir home(homeDir);
    // Empty when the data folder does not exist; every entry is then skipped.
    const QString homePath = QFileInfo(homeDir).canonicalFilePath();
    for (const Archive::Entry& entry : files) {
        if (!isRestorableName(entry.name)) {
            if (skipped)
                skipped->append(entry.name);
            continue;
        }
        // Every step below the data folder must be a real folder (or missing), and the target
        // a plain file (or missing): a link on the way could lead anywhere.
        const QStringList steps = entry.name.split(QLatin1Char('/'));
        QString path = home.absolutePath();
        bool safe = !homePath.isEmpty();
        for (qsizetype i = 0; i < steps.size() && safe; ++i) {
            path += QLatin1Char('/') + steps[i];
            const QFileInfo info(path);
            const bool last = i + 1 == steps.size();
            // The link test comes first because exists() follows links: a link to a missing target
            // would otherwise pass as a missing file.
            if (info.isSymLink() || (info.exists() && (last ? !info.isFile() : !info.isDir())))
                safe = false;
        }
        if (safe) {
            const QString parent = QFileInfo(path).absolutePath();
            // The parent is created before it is resolved, as a missing folder has no canonical
            // path.
            const QString canonicalParent = PrivateFiles::makeFolder(parent) ? QFileInfo(parent).canonicalFilePath() : QString();
            // The added slash keeps a sibling out: with home "/data/app", the parent
            // "/data/app2/x" does not match "/data/app/".
            safe = !canonicalParent.isEmpty()
                && (canonicalParent == homePath || canonicalParent.startsWith(homePath + QLatin1Char('/')));
        }
        if (!safe) {
            if (skipped)
                skipped->append(entry.name);
            continue;
        }
        // An empty text means success; any other ends the whole restore, unlike a skipped name,
        // which only passes over one entry.
        if (const QString failure = PrivateFiles::write(path, entry.bytes, QLatin1StringView("restore")); !failure.isEmpty())
            throw RecoveryError(entry.name + QStringLiteral(": ") + failure);
    }
}

} // namespace orv::BackupArchive
