/*
 * Binds one named setting to QML as a value, a text and a list of options. A static table maps the
 * name to functions that read, write and check the field, and these take the state containers as
 * an argument, so the table holds no state of its own. setField looks the name up and watches the
 * container behind it; a change there leads to refresh, which announces a new value. Writes go the
 * other way: set, reset and submit hand a value to the field's write function and leave m_value to
 * refresh. The containers must be known before a field is named.
 */
#include "screens/settings/SettingField.h"

#include "screens/settings/SettingsContext.h"
#include "screens/settings/SettingsRules.h"

#include "app/Providers.h"
#include "model/EnumTable.h"
#include "widgets/EngineContext.h"

#include <QHash>
#include <QJSValue>
#include <QQmlContext>
#include <QQmlInfo>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace orv {

using namespace Qt::StringLiterals;

namespace {

using Read = std::function<QVariant(StateProviders&)>;
// False when the value is not of the field's kind.
using Write = std::function<bool(StateProviders&, const QVariant&)>;
using Check = std::function<QVariant(const QString&)>;

// All that SettingField needs to know of a setting. Values cross as QVariant in the form QML sees,
// and what read gives must be accepted by write, because reset sends `initial` back through write.
struct FieldAccess {
    // Gives the container whose change signal is watched. Many fields share one, so the signal may
    // concern a different field.
    Observable& (*source)(StateProviders&);
    Read read;
    Write write; // empty: the field is shown here but written elsewhere
    Check check; // empty: text is stored as typed
    QVariant initial = {}; // the value of a fresh installation
    QStringList options = {}; // an enumeration's value names, in their order
};

// Lists and objects from QML may come wrapped in QJSValue, whose type would fail the tests of the
// converters below.
QVariant plain(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<QJSValue>() ? v.value<QJSValue>().toVariant() : v;
}

// The converters from here on refuse a wrong type instead of letting QVariant convert it, and
// leave `out` alone when they do. QVariant would, for example, turn the text "no" into true.
bool toBool(const QVariant& v, bool& out)
{
    if (v.typeId() != QMetaType::Bool)
        return false;
    out = v.toBool();
    return true;
}
bool toText(const QVariant& v, QString& out)
{
    // A number is refused too; toString would quietly store 7 as "7".
    if (v.typeId() != QMetaType::QString)
        return false;
    out = v.toString();
    return true;
}
bool toOptionalText(const QVariant& v, std::optional<QString>& out)
{
    // Both undefined and null from QML mean that no value is set. An empty text is not the same:
    // it is stored as a text.
    if (!v.isValid() || v.isNull() || v.typeId() == QMetaType::Nullptr) {
        out = std::nullopt;
        return true;
    }
    QString text;
    if (!toText(v, text))
        return false;
    out = text;
    return true;
}
bool toInt(const QVariant& v, int& out)
{
    bool ok = false;
    // Read as 64 bits so that the range can be tested before narrowing: 2147483648 is one above
    // the largest int and is refused instead of wrapping to a negative number.
    const qint64 n = v.toLongLong(&ok);
    // Text is refused although toLongLong would parse it; typed numbers come in through submit and
    // the field's check.
    if (!ok || v.typeId() == QMetaType::QString || n < std::numeric_limits<int>::min()
        || n > std::numeric_limits<int>::max())
        return false;
    out = int(n);
    return true;
}
bool toTexts(const QVariant& v, QList<QString>& out)
{
    const QVariant list = plain(v);
    // The form ofTexts produces, so a reset passes here. An array from QML takes the longer way
    // below.
    if (list.typeId() == QMetaType::QStringList) {
        out = list.toStringList();
        return true;
    }
    if (list.typeId() != QMetaType::QVariantList)
        return false;
    // Collected apart from `out`: one entry that is no text refuses the whole list, and no
    // half-read list gets out.
    QList<QString> texts;
    for (const QVariant& entry : list.toList()) {
        QString text;
        if (!toText(plain(entry), text))
            return false;
        texts.append(text);
    }
    out = texts;
    return true;
}
// Takes the form ofMap gives: a list of objects with `key` and `value`, both texts.
bool toMap(const QVariant& v, OrderedMap<QString, QString>& out)
{
    const QVariant list = plain(v);
    if (list.typeId() != QMetaType::QVariantList)
        return false;
    QList<std::pair<QString, QString>> entries;
    for (const QVariant& entry : list.toList()) {
        // An entry that is no object becomes an empty map; its missing key is then no text, and
        // the list is refused.
        const QVariantMap pair = plain(entry).toMap();
        QString key;
        QString value;
        if (!toText(pair.value(u"key"_s), key) || !toText(pair.value(u"value"_s), value))
            return false;
        entries.append({key, value});
    }
    // What becomes of a repeated key is decided by mapOfEntries, not here.
    out = SettingsRules::mapOfEntries(entries);
    return true;
}
template <class E> bool toEnum(const QVariant& v, E& out)
{
    QString name;
    if (!toText(v, name))
        return false;
    // A name that is no value of the enumeration refuses the write, so the stored value stays.
    const auto value = enumFromName<E>(name.toStdString());
    if (!value)
        return false;
    out = *value;
    return true;
}

QVariant ofText(const std::optional<QString>& text)
{
    // None is given as a null pointer value, which QML sees as null rather than undefined and
    // toOptionalText reads back as none.
    return text ? QVariant(*text) : QVariant::fromValue(nullptr);
}
QVariant ofTexts(const QList<QString>& texts)
{
    return QVariant(QStringList(texts));
}
QVariant ofMap(const OrderedMap<QString, QString>& map)
{
    // A list of pairs and not a QVariantMap, which would sort the entries by key and lose the
    // map's own order.
    QVariantList entries;
    for (const auto& [key, value] : map)
        entries.append(QVariantMap{{u"key"_s, key}, {u"value"_s, value}});
    return entries;
}
template <class E> QVariant ofEnum(E value)
{
    const auto name = enumName(value);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// A field of a record inside a container: read from the container's record, written as a copy
// of that record with the field replaced.
template <class Rec, class T>
FieldAccess recordField(Observable& (*source)(StateProviders&), std::function<const Rec&(StateProviders&)> record,
                      std::function<void(StateProviders&, Rec)> store, const Rec& fresh, T Rec::*member,
                      QVariant (*of)(const T&), bool (*to)(const QVariant&, T&), Check check = {})
{
    // `of` and `to` must be inverses of one another, since the initial value made by `of` at the
    // end is what reset passes to `to`. The fresh record is read here and not kept.
    return FieldAccess{
        source,
        [record, member, of](StateProviders& p) { return of(record(p).*member); },
        [record, store, member, to](StateProviders& p, const QVariant& v) {
            T value;
            if (!to(v, value))
                return false;
            // The record is fetched at the moment of writing, so changes made to its other fields
            // since the table was built are kept.
            Rec next = record(p);
            next.*member = value;
            store(p, std::move(next));
            return true;
        },
        std::move(check),
        of(fresh.*member),
    };
}

// The settings of a fresh installation.
const Config& fresh()
{
    // Default-constructed, so the default member values of Config are what reset goes back to. It
    // is built once, on first use.
    static const Config config;
    return config;
}

Observable& clashSource(StateProviders& p) { return p.patchClashConfig; }
Observable& appSource(StateProviders& p) { return p.appSetting; }
Observable& networkSource(StateProviders& p) { return p.networkSetting; }
Observable& themeSource(StateProviders& p) { return p.themeSetting; }

// Replaces the whole configuration, so the caller must build `next` from the current state just
// before. The lambda refers to the local `next` and relies on the update running before this
// function returns.
void storeClash(StateProviders& p, ClashConfig next)
{
    p.patchClashConfig.updateState([&next](const ClashConfig&) -> std::optional<ClashConfig> { return next; });
}

template <class T>
FieldAccess clashField(T ClashConfig::*member, QVariant (*of)(const T&), bool (*to)(const QVariant&, T&), Check check = {})
{
    return recordField<ClashConfig, T>(
        &clashSource, [](StateProviders& p) -> const ClashConfig& { return p.patchClashConfig.state(); }, &storeClash,
        fresh().patchClashConfig, member, of, to, std::move(check));
}
template <class T>
FieldAccess tunField(T Tun::*member, QVariant (*of)(const T&), bool (*to)(const QVariant&, T&))
{
    // Two copies are nested here: recordField replaces the field in a Tun, and the store function
    // puts that Tun into a copy of the configuration.
    return recordField<Tun, T>(
        &clashSource, [](StateProviders& p) -> const Tun& { return p.patchClashConfig.state().tun; },
        [](StateProviders& p, Tun tun) {
            ClashConfig next = p.patchClashConfig.state();
            next.tun = std::move(tun);
            storeClash(p, std::move(next));
        },
        fresh().patchClashConfig.tun, member, of, to);
}
template <class T>
FieldAccess dnsField(T Dns::*member, QVariant (*of)(const T&), bool (*to)(const QVariant&, T&))
{
    return recordField<Dns, T>(
        &clashSource, [](StateProviders& p) -> const Dns& { return p.patchClashConfig.state().dns; },
        [](StateProviders& p, Dns dns) {
            ClashConfig next = p.patchClashConfig.state();
            next.dns = std::move(dns);
            storeClash(p, std::move(next));
        },
        fresh().patchClashConfig.dns, member, of, to);
}
template <class T>
FieldAccess filterField(T FallbackFilter::*member, QVariant (*of)(const T&), bool (*to)(const QVariant&, T&))
{
    // One level deeper: writing dns.fallbackFilter.geoip copies the filter and changes geoip, then
    // copies the configuration and replaces its dns.fallbackFilter, leaving the other dns fields
    // as they are.
    return recordField<FallbackFilter, T>(
        &clashSource, [](StateProviders& p) -> const FallbackFilter& { return p.patchClashConfig.state().dns.fallbackFilter; },
        [](StateProviders& p, FallbackFilter filter) {
            ClashConfig next = p.patchClashConfig.state();
            next.dns.fallbackFilter = std::move(filter);
            storeClash(p, std::move(next));
        },
        fresh().patchClashConfig.dns.fallbackFilter, member, of, to);
}
template <class T>
FieldAccess appField(T AppSettingProps::*member, QVariant (*of)(const T&), bool (*to)(const QVariant&, T&), Check check = {})
{
    // This container holds the record itself, so the changed copy is set as its new state with no
    // outer record to rebuild.
    return recordField<AppSettingProps, T>(
        &appSource, [](StateProviders& p) -> const AppSettingProps& { return p.appSetting.state(); },
        [](StateProviders& p, const AppSettingProps& next) { p.appSetting.setState(next); }, fresh().appSetting, member,
        of, to, std::move(check));
}
template <class T>
FieldAccess networkField(T NetworkProps::*member, QVariant (*of)(const T&), bool (*to)(const QVariant&, T&))
{
    return recordField<NetworkProps, T>(
        &networkSource, [](StateProviders& p) -> const NetworkProps& { return p.networkSetting.state(); },
        [](StateProviders& p, const NetworkProps& next) { p.networkSetting.setState(next); }, fresh().networkProps,
        member, of, to);
}

template <class T>
FieldAccess themeField(T ThemeProps::*member, QVariant (*of)(const T&), bool (*to)(const QVariant&, T&))
{
    return recordField<ThemeProps, T>(
        &themeSource, [](StateProviders& p) -> const ThemeProps& { return p.themeSetting.state(); },
        [](StateProviders& p, ThemeProps next) { p.themeSetting.setState(next); }, fresh().themeProps, member, of,
        to);
}

// Shown by its row, turned on elsewhere (log capture asks for the access code first).
FieldAccess readOnly(FieldAccess access)
{
    // With an empty write, set and reset do nothing and submit returns before any check. Reading
    // and watching go on, so the row still follows the setting.
    access.write = {};
    access.check = {};
    return access;
}

template <class E> QStringList namesOf()
{
    // The names come from ofEnum, as the field's value does, so the value can be found among the
    // options by comparing texts.
    QStringList out;
    for (const E value : enumValues<E>())
        out.append(ofEnum(value).toString());
    return out;
}
// An enumeration's field, offering its value names.
template <class E> FieldAccess choices(FieldAccess access)
{
    access.options = namesOf<E>();
    return access;
}

// These take references, even to a bool or an int, because recordField expects a pointer to a
// function of const T&.
QVariant ofBool(const bool& v) { return v; }
QVariant ofInt(const int& v) { return v; }
QVariant ofString(const QString& v) { return v; }
QVariant ofOptional(const std::optional<QString>& v) { return ofText(v); }
QVariant ofList(const QList<QString>& v) { return ofTexts(v); }
QVariant ofEntries(const OrderedMap<QString, QString>& v) { return ofMap(v); }
template <class E> QVariant ofName(const E& v) { return ofEnum(v); }
// A colour as its ARGB number, none as null.
QVariant ofArgb(const std::optional<quint32>& v) { return v ? QVariant(qint64(*v)) : QVariant::fromValue(nullptr); }
// Null or undefined clears the colour. Text and booleans are turned away first, as toLongLong
// would make numbers of them.
bool toArgb(const QVariant& v, std::optional<quint32>& out)
{
    if (!v.isValid() || v.isNull() || v.typeId() == QMetaType::Nullptr) {
        out = std::nullopt;
        return true;
    }
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::Bool)
        return false;
    bool ok = false;
    // Opaque black is 0xFF000000, or 4278190080, which is above the largest int; hence the 64 bits
    // here and in ofArgb.
    const qint64 n = v.toLongLong(&ok);
    if (!ok)
        return false;
    out = quint32(n);
    return true;
}

// A two-valued enumeration shown as a switch: on is `onValue`.
template <class E, E onValue> QVariant ofSwitch(const E& v) { return v == onValue; }
// The counterpart of ofSwitch: for geodataLoader, true stores memconservative and false stores
// standard.
template <class E, E onValue, E offValue> bool toSwitch(const QVariant& v, E& out)
{
    bool on = false;
    if (!toBool(v, on))
        return false;
    out = on ? onValue : offValue;
    return true;
}

// Wrapped so that the rules share the signature of Check. A check returns the value to store, in a
// type the field's converter accepts, or throws SettingsError.
QVariant checkedPort(const QString& text) { return SettingsRules::checkMixedPort(text); }
QVariant checkedKeepAlive(const QString& text) { return SettingsRules::checkKeepAliveInterval(text); }
QVariant checkedUrl(const QString& text) { return SettingsRules::checkTestUrl(text); }

// A name is matched as a whole; its dots are not taken apart, they just show where the field
// lives. To add a setting, pick the helper of its record and a matching pair of converters. The
// table is built on the first call and not changed afterwards.
const QHash<QString, FieldAccess>& fieldTable()
{
    using C = ClashConfig;
    static const QHash<QString, FieldAccess> table{
        {u"logLevel"_s, choices<LogLevel>(clashField(&C::logLevel, &ofName<LogLevel>, &toEnum<LogLevel>))},
        {u"globalUa"_s, clashField(&C::globalUa, &ofOptional, &toOptionalText)},
        {u"keepAliveInterval"_s, clashField(&C::keepAliveInterval, &ofInt, &toInt, &checkedKeepAlive)},
        {u"mixedPort"_s, clashField(&C::mixedPort, &ofInt, &toInt, &checkedPort)},
        {u"hosts"_s, clashField(&C::hosts, &ofEntries, &toMap)},
        {u"ipv6"_s, clashField(&C::ipv6, &ofBool, &toBool)},
        {u"allowLan"_s, clashField(&C::allowLan, &ofBool, &toBool)},
        {u"unifiedDelay"_s, clashField(&C::unifiedDelay, &ofBool, &toBool)},
        {u"findProcessMode"_s,
         clashField(&C::findProcessMode, &ofSwitch<FindProcessMode, FindProcessMode::always>,
                    &toSwitch<FindProcessMode, FindProcessMode::always, FindProcessMode::off>)},
        {u"tcpConcurrent"_s, clashField(&C::tcpConcurrent, &ofBool, &toBool)},
        {u"geodataLoader"_s,
         clashField(&C::geodataLoader, &ofSwitch<GeodataLoader, GeodataLoader::memconservative>,
                    &toSwitch<GeodataLoader, GeodataLoader::memconservative, GeodataLoader::standard>)},
        {u"externalController"_s,
         clashField(&C::externalController, &ofSwitch<ExternalControllerStatus, ExternalControllerStatus::open>,
                    &toSwitch<ExternalControllerStatus, ExternalControllerStatus::open, ExternalControllerStatus::close>)},
        {u"tun.enable"_s, tunField(&Tun::enable, &ofBool, &toBool)},
        {u"tun.stack"_s, choices<TunStack>(tunField(&Tun::stack, &ofName<TunStack>, &toEnum<TunStack>))},
        {u"tun.routeAddress"_s, tunField(&Tun::routeAddress, &ofList, &toTexts)},
        {u"dns.enable"_s, dnsField(&Dns::enable, &ofBool, &toBool)},
        {u"dns.listen"_s, dnsField(&Dns::listen, &ofString, &toText)},
        {u"dns.useHosts"_s, dnsField(&Dns::useHosts, &ofBool, &toBool)},
        {u"dns.useSystemHosts"_s, dnsField(&Dns::useSystemHosts, &ofBool, &toBool)},
        {u"dns.ipv6"_s, dnsField(&Dns::ipv6, &ofBool, &toBool)},
        {u"dns.respectRules"_s, dnsField(&Dns::respectRules, &ofBool, &toBool)},
        {u"dns.preferH3"_s, dnsField(&Dns::preferH3, &ofBool, &toBool)},
        {u"dns.enhancedMode"_s, choices<DnsMode>(dnsField(&Dns::enhancedMode, &ofName<DnsMode>, &toEnum<DnsMode>))},
        {u"dns.fakeIpRange"_s, dnsField(&Dns::fakeIpRange, &ofString, &toText)},
        {u"dns.fakeIpFilter"_s, dnsField(&Dns::fakeIpFilter, &ofList, &toTexts)},
        {u"dns.defaultNameserver"_s, dnsField(&Dns::defaultNameserver, &ofList, &toTexts)},
        {u"dns.nameserverPolicy"_s, dnsField(&Dns::nameserverPolicy, &ofEntries, &toMap)},
        {u"dns.nameserver"_s, dnsField(&Dns::nameserver, &ofList, &toTexts)},
        {u"dns.fallback"_s, dnsField(&Dns::fallback, &ofList, &toTexts)},
        {u"dns.proxyServerNameserver"_s, dnsField(&Dns::proxyServerNameserver, &ofList, &toTexts)},
        {u"dns.fallbackFilter.geoip"_s, filterField(&FallbackFilter::geoip, &ofBool, &toBool)},
        {u"dns.fallbackFilter.geoipCode"_s, filterField(&FallbackFilter::geoipCode, &ofString, &toText)},
        {u"dns.fallbackFilter.geosite"_s, filterField(&FallbackFilter::geosite, &ofList, &toTexts)},
        {u"dns.fallbackFilter.ipcidr"_s, filterField(&FallbackFilter::ipcidr, &ofList, &toTexts)},
        {u"dns.fallbackFilter.domain"_s, filterField(&FallbackFilter::domain, &ofList, &toTexts)},
        {u"app.locale"_s, appField(&AppSettingProps::locale, &ofOptional, &toOptionalText)},
        {u"app.testUrl"_s, appField(&AppSettingProps::testUrl, &ofString, &toText, &checkedUrl)},
        {u"app.minimizeOnExit"_s, appField(&AppSettingProps::minimizeOnExit, &ofBool, &toBool)},
        {u"app.autoLaunch"_s, appField(&AppSettingProps::autoLaunch, &ofBool, &toBool)},
        {u"app.silentLaunch"_s, appField(&AppSettingProps::silentLaunch, &ofBool, &toBool)},
        {u"app.autoRun"_s, appField(&AppSettingProps::autoRun, &ofBool, &toBool)},
        {u"app.openLogs"_s, readOnly(appField(&AppSettingProps::openLogs, &ofBool, &toBool))},
        {u"app.closeConnections"_s, appField(&AppSettingProps::closeConnections, &ofBool, &toBool)},
        {u"app.onlyStatisticsProxy"_s, appField(&AppSettingProps::onlyStatisticsProxy, &ofBool, &toBool)},
        {u"app.autoCheckUpdate"_s, appField(&AppSettingProps::autoCheckUpdate, &ofBool, &toBool)},
        {u"network.systemProxy"_s, networkField(&NetworkProps::systemProxy, &ofBool, &toBool)},
        {u"network.bypassDomain"_s, networkField(&NetworkProps::bypassDomain, &ofList, &toTexts)},
        {u"network.routeMode"_s,
         choices<RouteMode>(networkField(&NetworkProps::routeMode, &ofName<RouteMode>, &toEnum<RouteMode>))},
        {u"theme.themeMode"_s,
         choices<ThemeMode>(themeField(&ThemeProps::themeMode, &ofName<ThemeMode>, &toEnum<ThemeMode>))},
        {u"theme.primaryColor"_s, themeField(&ThemeProps::primaryColor, &ofArgb, &toArgb)},
        {u"theme.pureBlack"_s, themeField(&ThemeProps::pureBlack, &ofBool, &toBool)},
        {u"overrideDns"_s,
         FieldAccess{[](StateProviders& p) -> Observable& { return p.overrideDns; },
                   [](StateProviders& p) { return QVariant(p.overrideDns.state()); },
                   [](StateProviders& p, const QVariant& v) {
                       // Written out by hand because this container's state is a bare bool, with
                       // no record whose member recordField could replace.
                       bool on = false;
                       if (!toBool(v, on))
                           return false;
                       p.overrideDns.setState(on);
                       return true;
                   },
                   {},
                   QVariant(fresh().overrideDns)}},
    };
    return table;
}

// Null for an unknown name, which the callers test for. The pointer stays valid because the table
// is static and constant.
const FieldAccess* accessOf(const QString& field)
{
    const auto& table = fieldTable();
    const auto it = table.constFind(field);
    return it == table.cend() ? nullptr : &*it;
}

// The file the row's field was named in: up from the field's own file, past every row that
// only passes a `field` on (a row's root carries that property), to the page.
QString pageOf(const QObject* field)
{
    // Climbs from the innermost context outwards. For a field inside a row used on a page, the
    // row's root has a `field` property and is passed over, and the page's file name is returned.
    for (const QQmlContext* context = qmlContext(field); context; context = context->parentContext()) {
        const QObject* root = context->contextObject();
        // The SettingField has such a property itself, so it must not be taken for a row when it
        // is the root of its context.
        if (root && root != field && root->metaObject()->indexOfProperty("field") >= 0)
            continue;
        if (!context->baseUrl().isEmpty())
            return context->baseUrl().fileName();
    }
    return u"?"_s;
}

} // namespace

SettingField::SettingField(QObject* parent) : QObject(parent) {}

// For use from C++: the containers are set here, so setField can be called at once without
// classBegin.
SettingField::SettingField(const SettingsContext& context, QObject* parent)
    : QObject(parent)
    , m_providers(&settingsProviders(context, *this))
{
}

void SettingField::classBegin()
{
    // QML calls this before it assigns properties, so the containers are there when `field` is set
    // and setField connects to one of them.
    m_providers = settingsContextOf(*this).providers;
}

StateProviders& SettingField::providers() const
{
    return engine::required(m_providers, *this, "state containers");
}

void SettingField::componentComplete()
{
    // From here on an unknown name is worth a warning. While the object is being created, `field`
    // may not have its final value yet.
    m_complete = true;
    checkField();
}

void SettingField::checkField() const
{
    // Called from componentComplete and from setField, so a name that changes later is checked as
    // well.
    if (m_complete && !accessOf(m_field))
        qmlWarning(this) << "Unknown settings field \"" << m_field << "\" on the page " << pageOf(this);
}

void SettingField::setField(const QString& field)
{
    if (field == m_field)
        return;
    m_field = field;
    // The old container is let go first; otherwise its changes would still call refresh. An
    // unknown name then leaves the object watching nothing.
    disconnect(m_watch);
    if (const FieldAccess* access = accessOf(field))
        m_watch = connect(&access->source(providers()), &Observable::changed, this, &SettingField::refresh);
    checkField();
    emit fieldChanged();
    // Nothing has changed in the new container, so no signal would come: the value has to be
    // fetched by hand.
    refresh();
}

bool SettingField::known() const
{
    return accessOf(m_field) != nullptr;
}

QStringList SettingField::options() const
{
    const FieldAccess* access = accessOf(m_field);
    return access ? access->options : QStringList();
}

QString SettingField::initialText() const
{
    const FieldAccess* access = accessOf(m_field);
    // Goes through the same textOf as text(), so the two can be compared.
    return access ? textOf(access->initial) : QString();
}

void SettingField::refresh()
{
    const FieldAccess* access = accessOf(m_field);
    // An unknown field has an invalid value, which QML sees as undefined.
    const QVariant next = access ? access->read(providers()) : QVariant();
    // The container signals for all its fields, and this test keeps quiet when another one
    // changed. The type counts too, since QVariant may find false and 0 equal when the object
    // moves from a switch to a number.
    if (next == m_value && next.metaType() == m_value.metaType())
        return;
    m_value = next;
    emit valueChanged();
}

QString SettingField::text() const
{
    return textOf(m_value);
}

QString SettingField::textOf(const QVariant& value)
{
    // None and switches have no text; toString would give a switch the word "true" or "false".
    if (value.typeId() == QMetaType::Nullptr || value.typeId() == QMetaType::Bool)
        return {};
    return value.toString();
}

void SettingField::set(const QVariant& value)
{
    // A value of the wrong kind makes write return false, and the setting stays as it was. m_value
    // is not touched here; refresh brings it up to date once the container reports a change.
    if (const FieldAccess* access = accessOf(m_field); access && access->write)
        access->write(providers(), plain(value));
}

void SettingField::reset()
{
    // Writes the initial value of this one field; its neighbours in the record keep what the user
    // chose.
    if (const FieldAccess* access = accessOf(m_field); access && access->write)
        access->write(providers(), access->initial);
}

// Returns the text of the error to show, or an empty text when the check raised none.
QString SettingField::submit(const QString& text)
{
    const FieldAccess* access = accessOf(m_field);
    if (!access || !access->write)
        return {};
    try {
        // For mixedPort the check turns the typed text into the value to store, since toInt
        // refuses text. Without a check the text itself is handed on, which suits text fields. An
        // error thrown here skips the write, so the old value remains.
        const QVariant value = access->check ? access->check(text) : QVariant(text);
        access->write(providers(), value);
    } catch (const SettingsError& e) {
        return e.text();
    }
    return {};
}

QStringList SettingField::fields()
{
    // A QHash has no fixed order, so the names are sorted to give the same list on each run.
    QStringList out = fieldTable().keys();
    out.sort();
    return out;
}

} // namespace orv
