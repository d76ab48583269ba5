/*
 * Passes the client's requests to the core through m_link and turns the JSON text that comes back
 * into model types. The decode functions work on text alone, so the longer lists can be decoded on
 * a worker while the calling coroutine waits. init has an order to keep: the geo data must be in
 * the home folder before the core is told to use that folder. Apart from the link, the options and
 * the sink used for notices, the functions here rely on no state of the object.
 */
#include "bridge/ClashCore.h"

#include "bridge/AppPath.h"
#include "bridge/ClashHandlerInterface.h"
#include "bridge/ClashService.h"
#include "bridge/CoreErrorSink.h"
#include "model/CommonPrint.h"
#include "model/Enums.h"
#include "model/PrivateFiles.h"
#include "model/Worker.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <exception>
#include <utility>
#include <variant>

namespace orv {

namespace {

Json parseText(const QString& text)
{
    return parseJson(text.toStdString());
}

// The length is passed along, so a NUL inside the text does not cut it short.
QString textOf(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

ClashCore::ClashCore(ClashHandlerInterface& link, Options options) : m_link(link), m_options(std::move(options)) {}

// Each name is used twice by initGeo: as the file to read in the assets folder and as the file to
// write in the home folder.
const QStringList& ClashCore::geoFileNames()
{
    static const QStringList names = {QStringLiteral("geoip.metadb"), QStringLiteral("GeoIP.dat"),
                                      QStringLiteral("GeoSite.dat"), QStringLiteral("ASN.mmdb")};
    return names;
}

// A path set in the options wins and is returned untouched. The fallback asks AppPath, which tries
// to create its folder on the way.
QString ClashCore::homeDir() const
{
    return m_options.homeDirPath.isEmpty() ? appPath().homeDirPath() : m_options.homeDirPath;
}

QString ClashCore::assetsDir() const
{
    return m_options.assetsDataPath.isEmpty() ? AppPath::assetsDataPath() : m_options.assetsDataPath;
}

// Puts the missing geo files into the home folder and leaves those present alone, so a later run
// after a failure only has to supply the rest. The first file that cannot be read or written ends
// the loop with GeoInitError.
void ClashCore::initGeo() const
{
    const QString home = homeDir();
    // Needed even after homeDir: a path from the options has not been created yet, and AppPath
    // does not report a failure.
    if (!PrivateFiles::makeFolder(home))
        throw GeoInitError("Cannot create the home folder " + home.toStdString());
    const QDir assets(assetsDir());
    for (const QString& name : geoFileNames()) {
        const QString target = QDir(home).filePath(name);
        if (QFile::exists(target))
            continue; // the user may have updated it since
        QFile source(assets.filePath(name));
        if (!source.open(QIODevice::ReadOnly))
            throw GeoInitError("Cannot read the geo data " + name.toStdString() + ": " + source.errorString().toStdString());
        const QByteArray bytes = source.readAll();
        // Written under a temporary name first, so a failed copy never leaves a partial
        // database that a later start would take as present.
        if (const QString failure = PrivateFiles::write(target, bytes, QLatin1StringView("geo")); !failure.isEmpty())
            throw GeoInitError("Cannot write the geo data " + name.toStdString() + ": " + failure.toStdString());
    }
}

QCoro::Task<bool> ClashCore::preload()
{
    auto reply = m_link.preload();
    co_return co_await reply;
}

// Without the geo data the core is never asked to initialise: the failure is logged, shown if
// there is a sink, and then the program is told to end with code 1.
QCoro::Task<bool> ClashCore::init()
{
    try {
        initGeo();
    } catch (const GeoInitError& e) {
        const QString text = QString::fromUtf8(e.what());
        commonPrint().log(lcCoreProcess(), text);
        if (m_sink)
            m_sink->showNotice(text);
        // The caller's own exit function comes first, then Qt's, which only asks the event loop to
        // stop and returns. std::exit is left for a process without an application object and does
        // not come back.
        if (m_options.exit)
            m_options.exit(1);
        else if (QCoreApplication::instance())
            QCoreApplication::exit(1);
        else
            std::exit(1);
        // Reached whenever the chosen exit returns, so the caller must be ready for false while
        // the program is still winding down.
        co_return false;
    }
    auto reply = m_link.init(homeDir());
    co_return co_await reply;
}

QCoro::Task<bool> ClashCore::isInit()
{
    auto reply = m_link.isInit();
    co_return co_await reply;
}

// As in the other forwarding calls, the reference is handed to the link before the first
// suspension and not read afterwards. Code added after the await could not count on it, since the
// caller's object may be gone by then.
QCoro::Task<bool> ClashCore::setState(const CoreState& state)
{
    auto reply = m_link.setState(state);
    co_return co_await reply;
}

QCoro::Task<QString> ClashCore::validateConfig(const QString& data)
{
    auto reply = m_link.validateConfig(data);
    co_return co_await reply;
}

QCoro::Task<QString> ClashCore::updateConfig(const UpdateConfigParams& params)
{
    auto reply = m_link.updateConfig(params);
    co_return co_await reply;
}

// Builds the groups in three steps: index the entries by name, take the group names from the "all"
// list of "GLOBAL", then decode each group with its members. Empty text, null and an empty object
// give no groups; a filled object without a usable "GLOBAL" throws JsonReadError.
QList<Group> ClashCore::decodeProxiesGroups(const QString& text)
{
    if (text.isEmpty())
        return {};
    Json proxies = parseText(text);
    if (proxies.is_null())
        return {};
    if (!proxies.is_object())
        throw JsonReadError("The proxy list is not an object");
    if (proxies.empty())
        return {};
    // The ordered object looks keys up one by one: index it once.
    std::unordered_map<std::string_view, const Json*> index;
    // The views and pointers lead into `proxies`, which therefore must not be changed or moved
    // while the index is in use.
    index.reserve(proxies.size());
    for (auto it = proxies.cbegin(); it != proxies.cend(); ++it)
        index.emplace(it.key(), &it.value());
    const auto lookup = [&](const std::string& name) -> const Json* {
        const auto found = index.find(name);
        return found == index.end() ? nullptr : found->second;
    };
    const Json* global = lookup("GLOBAL");
    if (!global || !global->is_object())
        throw JsonReadError("The proxy list has no \"GLOBAL\" group");
    const auto globalAll = global->find("all");
    if (globalAll == global->end() || !globalAll->is_array())
        throw JsonReadError(R"(The "GLOBAL" group has no "all")");

    // "GLOBAL" comes first and the others follow in the order of its "all" list, not in that of
    // the object. If "all" is ["node1", "Auto"] and only "Auto" has a type known to GroupType, the
    // names are "GLOBAL" and "Auto".
    std::vector<std::string> names{"GLOBAL"};
    for (const Json& member : *globalAll) {
        if (!member.is_string())
            continue;
        // A listed name may have no entry of its own; it is passed over, not treated as an error.
        const Json* entry = lookup(member.get_ref<const std::string&>());
        if (!entry || !entry->is_object())
            continue;
        const auto type = entry->find("type");
        if (type != entry->end() && type->is_string() && enumFromName<GroupType>(type->get_ref<const std::string&>()))
            names.push_back(member.get<std::string>());
    }

    // A proxy is listed by many groups: read each one once, and hold it once for all of them.
    // Groups that list the same members (every group that takes all proxies) share one list.
    QHash<QString, ProxyList::Item> readProxies;
    std::unordered_map<std::string, ProxyList> readLists;
    QList<Group> groups;
    groups.reserve(qsizetype(names.size()));
    for (const std::string& name : names) {
        // The pointer cannot be null: "GLOBAL" was checked above and every other name was added
        // only after its own lookup succeeded.
        const Json& entry = *lookup(name);
        // The group is decoded from a copy whose "all" is an empty array, which keeps fromJson
        // away from the member names. They are resolved into proxies below and set on group.all.
        Json shell = Json::object();
        for (auto it = entry.begin(); it != entry.end(); ++it)
            if (it.key() != "all")
                shell[it.key()] = it.value();
        shell["all"] = Json::array();
        Group group = fromJson<Group>(shell);
        const auto all = entry.find("all");
        if (all != entry.end() && all->is_array()) {
            // The members' names, each ended by a NUL (no name holds one: JSON text may, so
            // a name with one is never taken for another list's).
            std::string listKey;
            for (const Json& member : *all)
                if (member.is_string() && member.get_ref<const std::string&>().find('\0') == std::string::npos)
                    listKey.append(member.get_ref<const std::string&>()).push_back('\0');
            if (const auto known = readLists.find(listKey); known != readLists.end()) {
                group.all = known->second;
            } else {
                // Reached for the first group with this list of names. Order counts: the same
                // members in another order make a second list, though its items are still the
                // shared ones from readProxies.
                QList<ProxyList::Item> members;
                members.reserve(qsizetype(all->size()));
                for (const Json& member : *all) {
                    if (!member.is_string())
                        continue;
                    const auto& memberName = member.get_ref<const std::string&>();
                    const Json* found = lookup(memberName);
                    // A member without an entry is left out of the group, so the result can be
                    // shorter than "all".
                    if (!found)
                        continue;
                    const QString key = textOf(memberName);
                    // A proxy listed by three groups is decoded for the first and only looked up
                    // for the other two. The items are const because the groups share them.
                    auto cached = readProxies.constFind(key);
                    if (cached == readProxies.cend())
                        cached = readProxies.insert(key, std::make_shared<const Proxy>(fromJson<Proxy>(*found)));
                    members.append(*cached);
                }
                // Set on the group before it is stored, so that later groups with the same key get
                // this list.
                group.all = ProxyList(std::move(members));
                readLists.emplace(std::move(listKey), group.all);
            }
        }
        groups.append(std::move(group));
    }
    return groups;
}

// An empty reply returns at once, without a trip to the worker.
QCoro::Task<QList<Group>> ClashCore::getProxiesGroups()
{
    auto reply = m_link.getProxies();
    const QString text = co_await reply;
    if (text.isEmpty())
        co_return QList<Group>{};
    // Named, not awaited in place: GCC 12 destroys a by-value argument of a coroutine called
    // inside co_await twice.
    const auto job = [text] { return decodeProxiesGroups(text); };
    // The lambda holds its own copy of the text, as it runs on another thread. The thread is named
    // here and for the providers, whereas getConnections leaves it to onWorker's default.
    QCoro::Task<QList<Group>> decoding = onWorker<QList<Group>>(job, &largeDecodeThread());
    co_return co_await decoding;
}

QCoro::Task<QString> ClashCore::changeProxy(const ChangeProxyParams& params)
{
    auto reply = m_link.changeProxy(params);
    co_return co_await reply;
}

QCoro::Task<Delay> ClashCore::getDelay(const QString& url, const QString& proxyName)
{
    auto reply = m_link.asyncTestDelay(url, proxyName);
    const QString text = co_await reply;
    co_return fromJson<Delay>(parseText(text));
}

// An empty reply gives a default Traffic instead of going to the parser, so callers need no case
// of their own for it.
Traffic ClashCore::decodeTraffic(const QString& text)
{
    if (text.isEmpty())
        return Traffic{};
    return Traffic::fromMap(parseText(text));
}

QCoro::Task<Traffic> ClashCore::getTraffic()
{
    auto reply = m_link.getTraffic();
    const QString text = co_await reply;
    co_return decodeTraffic(text);
}

QCoro::Task<Traffic> ClashCore::getTotalTraffic()
{
    auto reply = m_link.getTotalTraffic();
    const QString text = co_await reply;
    co_return decodeTraffic(text);
}

// A missing or null "connections" means there are none and gives an empty list. Any other value
// that is not an array is an error, as is a reply that is not an object.
QList<Connection> ClashCore::decodeConnections(const QString& text)
{
    const Json reply = parseText(text);
    if (!reply.is_object())
        throw JsonReadError("The connection list is not an object");
    QList<Connection> out;
    const auto list = reply.find("connections");
    if (list == reply.end() || list->is_null())
        return out;
    if (!list->is_array())
        throw JsonReadError("\"connections\": expected a list");
    out.reserve(qsizetype(list->size()));
    for (const Json& c : *list)
        out.append(fromJson<Connection>(c));
    return out;
}

// Keeps "no answer" apart from "no connections": an empty reply gives nullopt, while
// {"connections": null} gives an empty list. A caller that treats both alike would take a failed
// query for a closed set of connections.
QCoro::Task<std::optional<QList<Connection>>> ClashCore::getConnections()
{
    auto reply = m_link.getConnections();
    const QString text = co_await reply;
    if (text.isEmpty())
        co_return std::nullopt;
    const auto job = [text] { return decodeConnections(text); };
    QCoro::Task<QList<Connection>> decoding = onWorker<QList<Connection>>(job);
    co_return co_await decoding;
}

// Here empty text stands for no providers, but the JSON value null does not: unlike in
// decodeProxiesGroups it is no array and throws.
QList<ExternalProvider> ClashCore::decodeExternalProviders(const QString& text)
{
    if (text.isEmpty())
        return {};
    const Json list = parseText(text);
    if (!list.is_array())
        throw JsonReadError("The provider list is not a list");
    QList<ExternalProvider> out;
    out.reserve(qsizetype(list.size()));
    for (const Json& p : list)
        out.append(fromJson<ExternalProvider>(p));
    return out;
}

QCoro::Task<QList<ExternalProvider>> ClashCore::getExternalProviders()
{
    auto reply = m_link.getExternalProviders();
    const QString text = co_await reply;
    if (text.isEmpty())
        co_return QList<ExternalProvider>{};
    const auto job = [text] { return decodeExternalProviders(text); };
    QCoro::Task<QList<ExternalProvider>> decoding = onWorker<QList<ExternalProvider>>(job, &largeDecodeThread());
    co_return co_await decoding;
}

// An empty reply gives nullopt. The single object is decoded right here, without a worker.
QCoro::Task<std::optional<ExternalProvider>> ClashCore::getExternalProvider(const QString& name)
{
    auto reply = m_link.getExternalProvider(name);
    const QString text = co_await reply;
    if (text.isEmpty())
        co_return std::nullopt;
    co_return fromJson<ExternalProvider>(parseText(text));
}

QCoro::Task<QString> ClashCore::updateGeoData(const UpdateGeoDataParams& params)
{
    auto reply = m_link.updateGeoData(params);
    co_return co_await reply;
}

// Waits for the link's answer but drops its value; the caller learns only that the request has
// finished. stopListener, shutdown and destroy do the same.
QCoro::Task<> ClashCore::startListener()
{
    auto reply = m_link.startListener();
    co_await reply;
}

QCoro::Task<> ClashCore::stopListener()
{
    auto reply = m_link.stopListener();
    co_await reply;
}

// Not a coroutine: like the other plain void calls below, it hands the request to the link and
// awaits nothing, so the caller cannot tell from it when or whether the core acted.
void ClashCore::startLog()
{
    m_link.startLog();
}

void ClashCore::stopLog()
{
    m_link.stopLog();
}

void ClashCore::closeConnection(const QString& id)
{
    m_link.closeConnection(id);
}

void ClashCore::closeConnections()
{
    m_link.closeConnections();
}

void ClashCore::resetTraffic()
{
    m_link.resetTraffic();
}

void ClashCore::requestGc()
{
    m_link.forceGc();
}

QCoro::Task<> ClashCore::shutdown()
{
    auto reply = m_link.shutdown();
    co_await reply;
}

QCoro::Task<> ClashCore::destroy()
{
    auto reply = m_link.destroy();
    co_await reply;
}

} // namespace orv
