#pragma once

// The desktop's own light or dark preference, where desktops publish it: the XDG desktop
// portal's appearance setting (org.freedesktop.appearance color-scheme on the session bus, with
// its change signal), and, where no portal answers, GNOME's org.gnome.desktop.interface
// color-scheme through gsettings, followed with `gsettings monitor`. Qt on these desktops
// reports no dark palette of its own, so the system theme mode reads this.

#include <QByteArray>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <optional>

class QDBusMessage;
class QProcess;

namespace orv {

class DesktopColorScheme final : public QObject {
    Q_OBJECT
public:
    // The desktop's preference: dark, light, or none given (the palette decides).
    enum class Preference { none, dark, light };

    // Starts reading at once; the answer comes later through `changed`.
    explicit DesktopColorScheme(QObject* parent = nullptr);
    ~DesktopColorScheme() override;

    // The preference last read; none until a source answered.
    Preference preference() const { return m_preference; }
    // Where the preference came from, for the log: "portal", "gsettings" or empty.
    QString source() const { return m_source; }

    // The portal's value (0 none, 1 dark, 2 light) and GNOME's ('default', 'prefer-dark',
    // 'prefer-light') as a preference; anything else gives none.
    static Preference fromPortal(uint value);
    static std::optional<Preference> fromGnome(const QString& text);

signals:
    void changed();

private slots:
    void onPortalSetting(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void readPortal();
    void onPortalReply(const QDBusMessage& reply);
    // The portal answered: GNOME's setting is no longer followed.
    void usePortal();
    void stopMonitor();
    void followGnome();
    void onGnomeOutput();
    void set(Preference preference, const QString& source);

    Preference m_preference = Preference::none;
    QString m_source;
    bool m_portal = false;
    QProcess* m_monitor = nullptr;
    QByteArray m_pending;
};

} // namespace orv
