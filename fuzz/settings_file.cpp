// The settings file: read at start-up as the store does (a damaged file makes the store
// unavailable, a record that does not decode is copied aside), then the stored records decoded.
// Settings that decode are encoded as the save writes them and read back: the second reading gives
// the same settings. (The save's own write, with its sync to the disk, stays out of the fuzzed
// road, and so do the writing and opening of the file, which only hand the reader its text: with
// them a run did a few dozen to a hundred inputs a second.)

#include "FuzzFlags.h"
#include "FuzzSupport.h"

#include "bridge/Preferences.h"
#include "bridge/SecureStore.h"
#include "model/CommonPrint.h"

#include <QCoroTask>

#include <cstdlib>

namespace {

// A stored file or a run of the core's lines well past the seeds, yet small enough to mutate fast.
const orv::fuzz::DefaultFlags flags{"-max_len=4096"};

// No keyring while fuzzing: passwords are not remembered, as on a machine without one.
class NoSecureStore final : public orv::SecureStore {
public:
    QCoro::Task<orv::SecureRead> read(const QString&) override { co_return orv::SecureRead{orv::SecureStoreStatus::unavailable, {}}; }
    QCoro::Task<orv::SecureStoreStatus> write(const QString&, const QString&) override { co_return orv::SecureStoreStatus::unavailable; }
    QCoro::Task<orv::SecureStoreStatus> remove(const QString&) override { co_return orv::SecureStoreStatus::unavailable; }
};

// Every step of the store finishes at once without a keyring, so a task is run to its end here
// without an event loop; one that would wait is a fault.
template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>& result, bool& done)
{
    try {
        result = co_await std::move(task);
    } catch (const std::exception&) {
        result.reset(); // a record that does not decode
    }
    done = true;
}

template <class T>
std::optional<T> runNow(QCoro::Task<T> task)
{
    std::optional<T> result;
    bool done = false;
    QCoro::Task<> running = capture(std::move(task), result, done);
    if (!done)
        std::abort();
    return result;
}

std::optional<orv::Config> readConfig(orv::Preferences& prefs)
{
    return runNow(prefs.getConfig()).value_or(std::nullopt);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The store logs what it skips; the in-app log is not part of this reader.
    static const bool quiet = (orv::commonPrint().attachSink([](const QString&) {}), true);
    (void)quiet;
    // The input is the text of a settings file in a folder of the run. The file itself is never
    // written: the store reads the text as it reads the file once open. The only file a reading
    // leaves (the copy of a file whose record does not decode) is removed after it, so no input
    // is read beside what an earlier one left.
    static const QString path = QDir(orv::fuzz::freshFolder()).filePath(QStringLiteral("shared_preferences.json"));
    NoSecureStore secure;
    orv::Preferences prefs(path, QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), secure);
    struct RemoveKept {
        const orv::Preferences& prefs;
        ~RemoveKept()
        {
            if (!prefs.keptCopyPath().isEmpty())
                QFile::remove(prefs.keptCopyPath());
        }
    } removeKept{prefs};
    try {
        (void)prefs.getClashConfig();
    } catch (const std::exception&) {
    }
    (void)prefs.getBool(orv::Preferences::kAutoLogin);
    (void)runNow(prefs.getString(orv::Preferences::kEmail));
    const std::optional<orv::Config> config = readConfig(prefs);
    if (!config || config->dav)
        return 0; // a WebDAV password moves to the keyring on save, and there is none here
    const std::string saved = prefs.textWith(*config);
    orv::Preferences again(path, QByteArray::fromStdString(saved), secure);
    if (readConfig(again) != config)
        std::abort();
    return 0;
}
