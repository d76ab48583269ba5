/*
 * Points the proxy settings of the desktops found at the local core and later writes back what was
 * there before. GnomeSettings and KdeSettings only describe keys, values and command lines;
 * outputOf runs those commands and writeAll strings the writes together. A start takes over values
 * left in the kept file, asks which desktops can be set, reads and remembers each one's values,
 * saves them with keep(), and only then writes. A stop writes the remembered values back and
 * updates or removes the file. Both go through inTurn with the shared m_tail, and both work on the
 * same `remembered` values, so that order must hold.
 */
#include "bridge/DesktopProxy.h"

#include "model/CommonPrint.h"
#include "model/Json.h"
#include "model/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::systemproxy {

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// The output of one invocation, or none when it could not run or did not succeed.
QCoro::Task<std::optional<QByteArray>> outputOf(
    CommandRunner& runner, const QString& programArgument, const QStringList& arguments)
{
    // Copied because the name is used again after the co_await, when a caller's temporary, such as
    // the one from writeProgram(), is already gone. `arguments` is only used before the first
    // suspension and needs no copy.
    const QString program = programArgument;
    Future<CommandResult> running = runner.run(program, arguments);
    try {
        const CommandResult result = co_await running;
        if (result.exitCode != 0) {
            commonPrint().log(program + QStringLiteral(" ended with ") + QString::number(result.exitCode));
            co_return std::nullopt;
        }
        // Success without output gives an empty array inside the optional, not none. Callers rely
        // on this: a tool that writes silently has succeeded, and an unset KDE key reads as empty.
        co_return result.standardOutput;
    } catch (const std::exception& e) {
        // An exception from the runner becomes the same none as a bad exit code, so callers have
        // one kind of failure to handle.
        commonPrint().log(QString::fromStdString(e.what()));
        co_return std::nullopt;
    }
}

// Puts text into GVariant's single-quoted form: it's becomes 'it\'s'. Backslashes are doubled
// first; the other way round, the backslash just added before a quote would be doubled too and the
// quote would end the string early.
QString quotedGVariant(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// Values are held in GVariant text, exactly as gsettings prints and accepts them, so what was read
// can be passed back to `set` unchanged. Keys in child schemas are written with a slash.
class GnomeSettings final : public DesktopSettings {
public:
    explicit GnomeSettings(QString tool)
        : m_tool(std::move(tool))
    {
    }
    // Also the desktop's key in the kept file: takeLeftOver matches on it, so values kept under
    // another name would not be found for this desktop.
    QString name() const override { return QStringLiteral("GNOME"); }
    QString program() const override { return m_tool; }
    QCoro::Task<bool> available(CommandRunner& runner) override
    {
        // Absent where the schema is not installed; false where the settings are locked down.
        auto asking = outputOf(runner, m_tool, { QStringLiteral("writable"), kSchema, QStringLiteral("mode") });
        const std::optional<QByteArray> answer = co_await asking;
        // The tool ends its answer with a newline, hence the trim. A failed command gives none and
        // so counts as not available.
        co_return answer && answer->trimmed() == "true";
    }
    QStringList keys() const override
    {
        // Must list each key that pointedAt writes. Only these are read before the first write and
        // accepted from the kept file; a key written but not listed would be overwritten without
        // being remembered.
        return { QStringLiteral("mode"), QStringLiteral("ignore-hosts"), QStringLiteral("http/host"),
            QStringLiteral("http/port"), QStringLiteral("https/host"), QStringLiteral("https/port"),
            QStringLiteral("socks/host"), QStringLiteral("socks/port") };
    }
    QString switchKey() const override { return QStringLiteral("mode"); }
    QString bypassKey() const override { return QStringLiteral("ignore-hosts"); }
    QString switchedOff() const override { return quotedGVariant(QStringLiteral("none")); }
    Values pointedAt(int port, const QStringList& bypass) const override
    {
        const QString host = quotedGVariant(kLoopback);
        // Ports are integers in the schema and stay unquoted, while hosts are strings and need
        // quotes. The texts must equal what `gsettings get` prints, since isPointedAtCore compares
        // them character by character.
        const QString portText = QString::number(port);
        return { { QStringLiteral("ignore-hosts"), gvariantStringList(bypass) }, { QStringLiteral("http/host"), host },
            { QStringLiteral("http/port"), portText }, { QStringLiteral("https/host"), host },
            { QStringLiteral("https/port"), portText }, { QStringLiteral("socks/host"), host },
            { QStringLiteral("socks/port"), portText },
            { QStringLiteral("mode"), quotedGVariant(QStringLiteral("manual")) } };
    }
    QStringList readArguments(const QString& key) const override
    {
        const auto [schema, name] = split(key);
        return { QStringLiteral("get"), schema, name };
    }
    QStringList writeArguments(const QString& key, const QString& value) const override
    {
        const auto [schema, name] = split(key);
        return { QStringLiteral("set"), schema, name, value };
    }

private:
    static inline const QString kSchema = QStringLiteral("org.gnome.system.proxy");
    // "http/port" is the key port of the child schema org.gnome.system.proxy.http.
    static QPair<QString, QString> split(const QString& key)
    {
        // "http/port" gives org.gnome.system.proxy.http and port; "mode" has no slash and stays in
        // the parent schema.
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        if (slash < 0)
            return { kSchema, key };
        return { kSchema + QLatin1Char('.') + key.left(slash), key.mid(slash + 1) };
    }
    QString m_tool;
};

// Values are plain text in kioslaverc, read by one program and written by another, with the major
// version as part of both names.
class KdeSettings final : public DesktopSettings {
public:
    explicit KdeSettings(int version)
        : m_version(version)
    {
    }
    QString name() const override { return QStringLiteral("KDE"); }
    QString program() const override { return QStringLiteral("kreadconfig%1").arg(m_version); }
    QString writeProgram() const override { return QStringLiteral("kwriteconfig%1").arg(m_version); }
    QCoro::Task<bool> available(CommandRunner&) override
    {
        // Both tools are needed, since without the reader nothing could be remembered to write
        // back. desktopsOnPath looks for the writer only, so a missing reader is noticed here.
        co_return !QStandardPaths::findExecutable(program()).isEmpty()
            && !QStandardPaths::findExecutable(writeProgram()).isEmpty();
    }
    QStringList keys() const override
    {
        return { QStringLiteral("ProxyType"), QStringLiteral("httpProxy"), QStringLiteral("httpsProxy"),
            QStringLiteral("socksProxy"), QStringLiteral("NoProxyFor") };
    }
    QString switchKey() const override { return QStringLiteral("ProxyType"); }
    QString bypassKey() const override { return QStringLiteral("NoProxyFor"); }
    QString switchedOff() const override { return QStringLiteral("0"); }
    Values pointedAt(int port, const QStringList& bypass) const override
    {
        // KDE writes a proxy as the address, a space and the port; type 1 is "manual".
        const QString at = QStringLiteral("127.0.0.1 ") + QString::number(port);
        return { { QStringLiteral("httpProxy"), QStringLiteral("http://") + at },
            { QStringLiteral("httpsProxy"), QStringLiteral("http://") + at },
            { QStringLiteral("socksProxy"), QStringLiteral("socks://") + at },
            { QStringLiteral("NoProxyFor"), bypass.join(QLatin1Char(',')) },
            { QStringLiteral("ProxyType"), QStringLiteral("1") } };
    }
    QStringList readArguments(const QString& key) const override { return common(key); }
    QStringList writeArguments(const QString& key, const QString& value) const override
    {
        // An empty value was an absent key (the reader cannot tell them apart): removed again.
        if (value.isEmpty())
            return common(key) << QStringLiteral("--delete");
        return common(key) << value;
    }
    std::optional<QPair<QString, QStringList>> afterWrite() const override
    {
        return QPair<QString, QStringList> { QStringLiteral("dbus-send"),
            { QStringLiteral("--type=signal"), QStringLiteral("/KIO/Scheduler"),
                QStringLiteral("org.kde.KIO.Scheduler.reparseSlaveConfiguration"), QStringLiteral("string:") } };
    }

private:
    static QStringList common(const QString& key)
    {
        // The arguments shared by reading and writing. They end with the key, so that a write can
        // append the value or --delete.
        return { QStringLiteral("--file"), QStringLiteral("kioslaverc"), QStringLiteral("--group"),
            QStringLiteral("Proxy Settings"), QStringLiteral("--key"), key };
    }
    int m_version;
};

std::vector<std::unique_ptr<DesktopSettings>> desktopsOnPath()
{
    std::vector<std::unique_ptr<DesktopSettings>> out;
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (!gsettings.isEmpty())
        out.push_back(gnomeProxySettings(gsettings));
    // The newer tools win and the loop ends at the first hit. Two KDE entries would share the name
    // "KDE", and the kept file holds one entry per name.
    for (int version : { 6, 5 }) {
        if (!QStandardPaths::findExecutable(QStringLiteral("kwriteconfig%1").arg(version)).isEmpty()) {
            out.push_back(kdeProxySettings(version));
            break;
        }
    }
    return out;
}

} // namespace

std::unique_ptr<DesktopSettings> gnomeProxySettings(QString gsettings)
{
    return std::make_unique<GnomeSettings>(std::move(gsettings));
}

std::unique_ptr<DesktopSettings> kdeProxySettings(int version)
{
    return std::make_unique<KdeSettings>(version);
}

QString gvariantStringList(const QStringList& items)
{
    if (items.isEmpty())
        return QStringLiteral("@as []");
    QStringList quoted;
    for (const QString& item : items)
        quoted << quotedGVariant(item);
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

struct DesktopProxy::Desktop {
    std::unique_ptr<DesktopSettings> settings;
    // The last answer of available(), held so that usable() logs changes only. It starts false, so
    // a desktop that cannot be set from the beginning is not logged there.
    bool usable = false;
    // What the user had, read before the first write; none while the client's values are not set.
    std::optional<DesktopSettings::Values> remembered;
};

DesktopProxy::DesktopProxy(
    CommandRunner* runner, std::vector<std::unique_ptr<DesktopSettings>> desktops, KeptFile keptFile)
    : m_keptFile(std::move(keptFile))
    , m_runner(runner)
    , m_tail(readyFuture(true))
{
    // An empty list passed on purpose looks the same as the default, so it too leads to the search
    // on the PATH.
    if (desktops.empty())
        desktops = desktopsOnPath();
    for (auto& settings : desktops)
        m_desktops.push_back(std::make_unique<Desktop>(Desktop { std::move(settings) }));
}

// Defined here because destroying the unique_ptr members needs the complete Desktop type, which
// the header only declares.
DesktopProxy::~DesktopProxy() = default;

CommandRunner& DesktopProxy::runner() const
{
    // The given runner is not owned and has to outlive this object; with none given, the bounded
    // process runner is used.
    return m_runner ? *m_runner : boundedProcessRunner();
}

namespace {
// The kept file is a few keys per desktop; anything larger is not ours.
constexpr qint64 kMaxKeptSize = 256 * 1024;

QString textOf(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
} // namespace

// All or nothing: a single entry of the wrong form, such as {"GNOME": [["mode"]]}, rejects the
// whole text. An empty object is valid and gives an empty list, which is not the same as none.
// Desktop names and keys are not checked against known ones here; takeLeftOver and ownKeysOnly do
// that.
std::optional<QList<QPair<QString, DesktopSettings::Values>>> parseKeptSettings(QByteArrayView bytes)
{
    if (bytes.size() > kMaxKeptSize)
        return std::nullopt;
    const Json document = tryParseJson(jsonBytes(bytes));
    if (!document.is_object())
        return std::nullopt;
    QList<QPair<QString, DesktopSettings::Values>> out;
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (!it.value().is_array())
            return std::nullopt;
        DesktopSettings::Values values;
        for (const Json& pair : it.value()) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return std::nullopt;
            values.append({ textOf(pair[0].get_ref<const std::string&>()), textOf(pair[1].get_ref<const std::string&>()) });
        }
        out.append({ textOf(it.key()), values });
    }
    return out;
}

namespace {

// Each desktop's values are written as an array of pairs, not as an object, because QJsonObject
// sorts its keys and the order of the values would be lost.
QByteArray keptText(const QList<QPair<QString, DesktopSettings::Values>>& desktops)
{
    QJsonObject out;
    for (const auto& [name, values] : desktops) {
        QJsonArray pairs;
        for (const auto& [key, value] : values)
            pairs.append(QJsonArray { key, value });
        out.insert(name, pairs);
    }
    return QJsonDocument(out).toJson();
}

// Whether `had` is the desktop pointed at the core on `port` (whatever the bypass list): the
// client's own values, left by a run that did not stop, are never taken for the user's.
bool isPointedAtCore(const DesktopSettings& settings, const DesktopSettings::Values& had, int port)
{
    // The bypass list can be left empty because its key is skipped in the comparison. All other
    // entries must be present with the same text: with port 7890, a GNOME desktop whose http/port
    // is 8080 does not match, and neither does one with a key missing from `had`.
    const DesktopSettings::Values pointed = settings.pointedAt(port, {});
    return std::all_of(pointed.begin(), pointed.end(), [&](const auto& entry) {
        return entry.first == settings.bypassKey() || had.contains(entry);
    });
}

// What is given back in place of the client's own values: no proxy, and nothing else written.
DesktopSettings::Values switchedOffOnly(const DesktopSettings& settings)
{
    return { { settings.switchKey(), settings.switchedOff() } };
}

// The kept values of one desktop as far as they are the client's to write back: only the keys
// the client itself reads and sets, each once; the client's own address is not the user's.
DesktopSettings::Values ownKeysOnly(const DesktopSettings& settings, const DesktopSettings::Values& kept, int port)
{
    const QStringList keys = settings.keys();
    DesktopSettings::Values out;
    QSet<QString> seen;
    for (const auto& [key, value] : kept) {
        // Kept keys end up as command arguments, so only names from keys() get through. Of a
        // repeated key the first value counts.
        if (!keys.contains(key) || seen.contains(key)) {
            commonPrint().log(settings.name() + QStringLiteral(" proxy settings: a kept key that is not the client's is left out"));
            continue;
        }
        seen.insert(key);
        out.append({ key, value });
    }
    // Port 0 means the client's port is not known, so there is nothing to compare with and the
    // values are taken as they are. The comparison uses the filtered list, so dropped entries have
    // no say in it.
    if (port > 0 && isPointedAtCore(settings, out, port)) {
        commonPrint().log(settings.name()
            + QStringLiteral(" proxy settings kept by an earlier run point at the client; they are switched off instead"));
        return switchedOffOnly(settings);
    }
    return out;
}

// The kept file's bytes when it is a regular file of this user's, opened without following a
// link; none otherwise (the reason is logged).
std::optional<QByteArray> readOwnFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail on a symbolic link, O_NONBLOCK keeps a named pipe from
    // blocking the open until a writer comes, and O_CLOEXEC keeps the descriptor from the tools
    // started later.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        commonPrint().log(QStringLiteral("the kept desktop proxy settings cannot be opened (not a file of its own?): ") + path);
        return std::nullopt;
    }
    QByteArray bytes;
    struct stat info {};
    // Checked on the open descriptor instead of the path, so the file that was examined is the one
    // that is read even if the path is replaced meanwhile.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && info.st_size <= kMaxKeptSize;
    if (!ok)
        commonPrint().log(QStringLiteral("the kept desktop proxy settings are not a file of the user's own, or too large: ") + path);
    while (ok) {
        char buffer[16 * 1024];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // The size is counted again while reading because the file can grow after fstat. Exactly
        // 262144 bytes still pass; one more fails.
        if (got < 0 || bytes.size() + got > kMaxKeptSize) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        bytes.append(buffer, qsizetype(got));
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return bytes;
}
} // namespace

void DesktopProxy::takeLeftOver(int port)
{
    // The flag is set before anything is tried, so a file that could not be read is not tried
    // again in this run. Whichever switch comes first, start or stop, therefore supplies the port
    // used for the check.
    if (std::exchange(m_leftOverTaken, true))
        return;
    const QString path = m_keptFile ? m_keptFile() : QString();
    // exists() follows links and is false for one whose target is gone. The second test lets such
    // a link through to readOwnFile, which refuses it and logs that.
    if (path.isEmpty() || (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()))
        return;
    const std::optional<QByteArray> bytes = readOwnFile(path);
    if (!bytes)
        return;
    const auto kept = parseKeptSettings(*bytes);
    if (!kept) {
        commonPrint().log(QStringLiteral("the kept desktop proxy settings are not readable and are left as they are: ") + path);
        return;
    }
    for (const auto& [name, values] : *kept) {
        // The name is captured through an initializer because C++17 lambdas cannot capture a
        // structured binding directly.
        const auto desktop = std::find_if(m_desktops.begin(), m_desktops.end(),
            [&name = name](const auto& candidate) { return candidate->settings->name() == name; });
        if (desktop == m_desktops.end()) {
            // Held so that keep(), which rewrites the file as a whole, does not lose the values of
            // a desktop whose tools are absent in this run.
            m_othersKept.append({ name, values });
            continue;
        }
        commonPrint().log(name + QStringLiteral(" proxy settings of a run that did not stop are given back"));
        (*desktop)->remembered = ownKeysOnly(*(*desktop)->settings, values, port);
    }
}

// Writes the file anew from memory: the entries for other desktops plus each `remembered` that is
// set. It has to be called after `remembered` changes, or the file would describe an older state.
void DesktopProxy::keep()
{
    const QString path = m_keptFile ? m_keptFile() : QString();
    if (path.isEmpty())
        return;
    QList<QPair<QString, DesktopSettings::Values>> desktops = m_othersKept;
    for (const auto& desktop : m_desktops)
        if (desktop->remembered)
            desktops.append({ desktop->settings->name(), *desktop->remembered });
    if (desktops.isEmpty()) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            commonPrint().log(QStringLiteral("the kept desktop proxy settings cannot be removed: ") + path);
        return;
    }
    // A failed write is only logged. The switch goes on, with the values held in memory alone.
    if (const QString failure = PrivateFiles::write(path, keptText(desktops)); !failure.isEmpty())
        commonPrint().log(QStringLiteral("the desktop proxy settings cannot be kept: ") + failure);
}

QCoro::Task<bool> DesktopProxy::startProxy(int port, const QStringList& bypass)
{
    // Port and list are captured by value because the call may have to wait for an earlier switch,
    // and the caller's list need not live that long.
    auto turn = inTurn(m_tail, [this, port, bypass] { return runStart(port, bypass); });
    co_return co_await turn;
}

QCoro::Task<bool> DesktopProxy::stopProxy()
{
    auto turn = inTurn(m_tail, [this] { return runStop(); });
    co_return co_await turn;
}

QCoro::Task<QList<DesktopProxy::Desktop*>> DesktopProxy::usable()
{
    // Asked at every start: a desktop's settings can come and go while the client runs.
    for (auto& desktop : m_desktops) {
        auto asking = desktop->settings->available(runner());
        const bool usable = co_await asking;
        if (usable != desktop->usable)
            commonPrint().log(desktop->settings->name()
                + (usable ? QStringLiteral(" proxy settings found") : QStringLiteral(" proxy settings cannot be set")));
        desktop->usable = usable;
    }
    // The pointers stay valid across later suspensions: each Desktop is its own allocation, and
    // m_desktops is filled in the constructor only.
    QList<Desktop*> out;
    for (auto& desktop : m_desktops)
        if (desktop->usable)
            out << desktop.get();
    co_return out;
}

namespace {
// The values with the desktop's switch first (writing back) or last (pointing at the core).
DesktopSettings::Values switchedFirst(const DesktopSettings& settings, DesktopSettings::Values values)
{
    // Stable, so the other values keep their order. For GNOME, `mode` moves to the front and the
    // proxy is switched before hosts and ports change under it.
    std::stable_partition(
        values.begin(), values.end(), [&settings](const auto& entry) { return entry.first == settings.switchKey(); });
    return values;
}
DesktopSettings::Values switchedLast(const DesktopSettings& settings, DesktopSettings::Values values)
{
    // Both desktops here already list their switch last in pointedAt; this keeps the order for an
    // implementation that does not.
    std::stable_partition(
        values.begin(), values.end(), [&settings](const auto& entry) { return entry.first != settings.switchKey(); });
    return values;
}

// Writes each value in turn; false once one of them fails (the ones before stay written).
QCoro::Task<bool> writeAll(
    CommandRunner& runner, const DesktopSettings* settings, const DesktopSettings::Values& valuesArgument)
{
    // The argument is usually a temporary of the caller's expression and is gone once this
    // coroutine resumes after its first wait, so the loop runs over a copy.
    const DesktopSettings::Values values = valuesArgument;
    bool ok = true;
    for (const auto& [key, value] : values) {
        auto writing = outputOf(runner, settings->writeProgram(), settings->writeArguments(key, value));
        // Tests whether there is a result, not what it holds, since a successful write may print
        // nothing.
        if (!(co_await writing))
            ok = false;
    }
    // Runs after the last value so that programs re-read the finished settings. Its outcome does
    // not change the result, as the values are already written by then.
    if (const auto after = settings->afterWrite()) {
        auto telling = outputOf(runner, after->first, after->second);
        (void)co_await telling;
    }
    co_return ok;
}
} // namespace

QCoro::Task<bool> DesktopProxy::runStart(int port, const QStringList& bypassArgument)
{
    // The reference points into the lambda made by startProxy, which need not last through the
    // waits below.
    const QStringList bypass = bypassArgument;
    // Has to come before the reading: it fills `remembered` from the earlier run, and the loop
    // then skips reading that desktop. Otherwise the values the client left there could be read as
    // the user's.
    takeLeftOver(port);
    auto finding = usable();
    const QList<Desktop*> desktops = co_await finding;
    if (desktops.isEmpty()) {
        const QString text = m_texts.systemProxyUnsupported();
        commonPrint().log(text);
        // The flag is touched only when a notifier is set, so a start before setNotifier does not
        // use up the one notice.
        if (m_notifier && !std::exchange(m_toldNone, true))
            m_notifier(text);
        co_return false;
    }
    bool ok = true;
    for (Desktop* desktop : desktops) {
        const DesktopSettings& settings = *desktop->settings;
        if (!desktop->remembered) {
            // Read once: a second start while on keeps what the user had, not the client's values.
            DesktopSettings::Values had;
            bool read = true;
            for (const QString& key : settings.keys()) {
                auto reading = outputOf(runner(), settings.program(), settings.readArguments(key));
                const std::optional<QByteArray> value = co_await reading;
                if (!value) {
                    read = false;
                    break;
                }
                // Only surrounding whitespace goes. A GNOME string keeps its quotes, as in 'none',
                // which is the form `gsettings set` takes back.
                had.append({ key, QString::fromUtf8(value->trimmed()) });
            }
            if (!read) {
                // Nothing is written that could not be written back.
                ok = false;
                continue;
            }
            if (isPointedAtCore(settings, had, port)) {
                // What the user had went with a run that did not stop: no proxy is the most
                // that can be given back.
                commonPrint().log(settings.name()
                    + QStringLiteral(" proxy settings already point at the client; they are switched off when it stops"));
                had = switchedOffOnly(settings);
            }
            desktop->remembered = had;
            // Kept before the first write, so a run that does not stop leaves it behind.
            keep();
        }
        // Done even when the values were remembered earlier, so a second start with another port,
        // say 7891 after 7890, moves the desktop along. If a write fails, `remembered` stays set
        // and the next stop can undo the writes that did succeed.
        auto writing = writeAll(runner(), &settings, switchedLast(settings, settings.pointedAt(port, bypass)));
        if (!co_await writing)
            ok = false;
    }
    co_return ok;
}

QCoro::Task<bool> DesktopProxy::runStop()
{
    // Without a port source 0 is passed, and the check for the client's own address is left out.
    takeLeftOver(m_ownPort ? m_ownPort() : 0);
    bool ok = true;
    bool wroteBack = false;
    // Goes through all desktops and not just the usable ones: what was remembered is still owed to
    // the user even if available() would now say no.
    for (auto& desktop : m_desktops) {
        if (!desktop->remembered)
            continue;
        const DesktopSettings::Values had = *desktop->remembered;
        auto writing = writeAll(runner(), desktop->settings.get(), switchedFirst(*desktop->settings, had));
        if (co_await writing) {
            // Given back: the next start reads the desktop afresh.
            desktop->remembered.reset();
            wroteBack = true;
        } else {
            // Kept, here and in the file, for the next stop or the next run.
            ok = false;
        }
    }
    // Once after the loop is enough: the file then holds only desktops whose write-back failed and
    // those not present in this run, or is removed. When nothing was given back, nothing in memory
    // has changed here.
    if (wroteBack)
        keep();
    co_return ok;
}

} // namespace orv::systemproxy
