#include "bridge/DesktopColorScheme.h"

#include "model/CommonPrint.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace orv {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kGnomeSchema = QStringLiteral("org.gnome.desktop.interface");

// A portal that is being started by the bus may take a moment; past this the GNOME setting is read.
constexpr int kPortalTimeoutMs = 5000;
// The one-off read of GNOME's setting.
constexpr int kGetTimeoutMs = 5000;
// `gsettings monitor` prints one short line a change; anything longer is not its output.
constexpr qsizetype kMaxLine = 4096;

// Only a bus the session already has: asking for one where none runs would make libdbus or GLib
// launch a bus of their own for the client.
bool sessionBusRuns()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(QDir(runtime).filePath(QStringLiteral("bus"))).exists();
}

// The portal's value is a variant, wrapped once more by older portals' Read.
QVariant unwrap(QVariant value)
{
    for (int i = 0; i < 4 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

DesktopColorScheme::Preference DesktopColorScheme::fromPortal(uint value)
{
    switch (value) {
    case 1:
        return Preference::dark;
    case 2:
        return Preference::light;
    default:
        return Preference::none;
    }
}

std::optional<DesktopColorScheme::Preference> DesktopColorScheme::fromGnome(const QString& text)
{
    QString value = text.trimmed();
    // gsettings prints the GVariant text form: a quoted string.
    if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\''))
        value = value.mid(1, value.size() - 2);
    if (value == u"prefer-dark")
        return Preference::dark;
    if (value == u"prefer-light")
        return Preference::light;
    if (value == u"default")
        return Preference::none;
    return std::nullopt;
}

DesktopColorScheme::DesktopColorScheme(QObject* parent) : QObject(parent)
{
    if (!sessionBusRuns())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Listened to before the first read, so a change in between is not lost. From whoever sends
    // it on the portal's path: a portal that starts later is heard at once, without waiting for
    // the bus to tell the new owner of its name (a colour scheme is all a sender can change).
    // The slot's argument type must be known by name before the hook is made, or it is refused.
    qRegisterMetaType<QDBusVariant>();
    const bool hooked = bus.connect(QString(), kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                SLOT(onPortalSetting(QString, QString, QDBusVariant)));
    if (!hooked)
        commonPrint().log(lcClient(), QStringLiteral("The desktop portal's setting changes cannot be followed"));
    // A portal that starts after the client speaks for the desktop from then on.
    auto* watcher = new QDBusServiceWatcher(kPortalService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &DesktopColorScheme::readPortal);
    readPortal();
}

DesktopColorScheme::~DesktopColorScheme()
{
    stopMonitor();
}

void DesktopColorScheme::readPortal()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings, QStringLiteral("Read"));
    call << kAppearance << kColorScheme;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kPortalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        onPortalReply(done->reply());
    });
}

void DesktopColorScheme::onPortalReply(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const QVariant value = unwrap(reply.arguments().constFirst());
        bool ok = false;
        const uint scheme = value.toUInt(&ok);
        if (ok) {
            usePortal();
            set(fromPortal(scheme), QStringLiteral("portal"));
            return;
        }
    }
    // No portal, or one without the appearance setting: GNOME's own setting.
    if (!m_portal)
        followGnome();
}

void DesktopColorScheme::onPortalSetting(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != kAppearance || key != kColorScheme)
        return;
    bool ok = false;
    const uint scheme = unwrap(value.variant()).toUInt(&ok);
    if (!ok)
        return;
    usePortal();
    set(fromPortal(scheme), QStringLiteral("portal"));
}

void DesktopColorScheme::usePortal()
{
    m_portal = true;
    stopMonitor();
}

void DesktopColorScheme::stopMonitor()
{
    if (!m_monitor)
        return;
    m_monitor->disconnect(this);
    m_monitor->kill();
    m_monitor->waitForFinished(1000);
    delete m_monitor;
    m_monitor = nullptr;
}

void DesktopColorScheme::followGnome()
{
    if (m_monitor)
        return;
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return;
    // The monitor first, then the current value: a change in between is seen by the monitor.
    m_monitor = new QProcess(this);
    m_monitor->setProcessChannelMode(QProcess::SeparateChannels);
    m_monitor->setStandardErrorFile(QProcess::nullDevice());
    connect(m_monitor, &QProcess::readyReadStandardOutput, this, &DesktopColorScheme::onGnomeOutput);
    m_monitor->start(gsettings, {QStringLiteral("monitor"), kGnomeSchema, kColorScheme});

    auto* get = new QProcess(this);
    get->setStandardErrorFile(QProcess::nullDevice());
    connect(get, &QProcess::finished, this, [this, get](int code, QProcess::ExitStatus status) {
        get->deleteLater();
        if (status != QProcess::NormalExit || code != 0 || m_portal || !m_source.isEmpty())
            return; // no such key (an older GNOME), or an answer came first
        if (const std::optional<Preference> preference = fromGnome(QString::fromUtf8(get->read(kMaxLine))))
            set(*preference, QStringLiteral("gsettings"));
    });
    get->start(gsettings, {QStringLiteral("get"), kGnomeSchema, kColorScheme});
    // A gsettings that never answers is ended: the monitor's lines still come.
    QTimer::singleShot(kGetTimeoutMs, get, [get] { get->kill(); });
}

void DesktopColorScheme::onGnomeOutput()
{
    m_pending += m_monitor->readAllStandardOutput();
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QString line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        // "color-scheme: 'prefer-dark'"
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0 || line.left(colon).trimmed() != kColorScheme || m_portal)
            continue;
        if (const std::optional<Preference> preference = fromGnome(line.mid(colon + 1)))
            set(*preference, QStringLiteral("gsettings"));
    }
    if (m_pending.size() > kMaxLine)
        m_pending.clear(); // not the monitor's lines: dropped, the next line starts afresh
}

void DesktopColorScheme::set(Preference preference, const QString& source)
{
    const bool first = m_source.isEmpty();
    m_source = source;
    if (!first && preference == m_preference)
        return;
    m_preference = preference;
    if (first)
        commonPrint().log(lcClient(), QStringLiteral("Desktop colour scheme from the %1").arg(source));
    emit changed();
}

} // namespace orv
