// The backup archive: the ZIP read from memory, its settings decoded and its entries sorted into
// the files that may be restored and the names left out. Nothing is written.

#include "FuzzSupport.h"

#include "app/BackupArchive.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray zip = orv::fuzz::bytes(data, size);
    try {
        const orv::BackupArchive::Contents contents = orv::BackupArchive::read(zip);
        // Only plain "profiles/…" names reach the writer.
        for (const orv::Archive::Entry& entry : contents.files)
            if (!orv::BackupArchive::isRestorableName(entry.name))
                std::abort();
    } catch (const std::exception&) {
    }
    orv::fuzz::attempt([&] { (void)orv::BackupArchive::linkEntryNames(zip); });
    return 0;
}
