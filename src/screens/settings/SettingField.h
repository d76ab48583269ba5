#pragma once

// One field of the settings record as a settings row sees it: its value, told of only when that
// value changes (a change of any other field does not reach the row), and its write, which
// replaces the container's record by a copy with only this field changed. Fields are named by
// their path ("mixedPort", "dns.listen", "dns.fallbackFilter.geoip", "network.routeMode",
// "app.locale", "overrideDns").
//
// Values as QML sees them: flags as booleans (the two-valued enumerations of the general rows
// too: find process "always", geo loader "memconservative", external controller "open"), other
// enumerations by their value names, optional texts as text or null, lists as lists of texts
// and text maps as lists of {key, value} in map order, colours as ARGB numbers or null.
//
// A path the table does not know is an error once the row is built: the engine is told which
// path on which page, and the row shows and writes nothing.

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QMetaObject>

namespace orv {

class StateProviders;
struct SettingsContext;

class SettingField : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString field READ field WRITE setField NOTIFY fieldChanged)
    Q_PROPERTY(bool known READ known NOTIFY fieldChanged)
    // An enumeration's value names in their order; empty for other fields.
    Q_PROPERTY(QStringList options READ options NOTIFY fieldChanged)
    // The value of a fresh installation, as text.
    Q_PROPERTY(QString initialText READ initialText NOTIFY fieldChanged)
    Q_PROPERTY(QVariant value READ value NOTIFY valueChanged)
    // The value as a row's subtitle or input dialog shows it.
    Q_PROPERTY(QString text READ text NOTIFY valueChanged)

public:
    // QML's: it reads its engine's settings context in classBegin().
    explicit SettingField(QObject* parent = nullptr);
    explicit SettingField(const SettingsContext& context, QObject* parent = nullptr);

    QString field() const { return m_field; }
    void setField(const QString& field);
    QVariant value() const { return m_value; }
    QString text() const;
    bool known() const;
    QStringList options() const;
    QString initialText() const;

    // Writes the value; a value of the wrong kind, an unknown field or one written elsewhere
    // changes nothing.
    Q_INVOKABLE void set(const QVariant& value);
    // Writes the value of a fresh installation.
    Q_INVOKABLE void reset();
    // Writes typed text after the field's check (mixed port, keep-alive interval, test URL;
    // other text fields store it as typed). Gives the check's failure text, empty when stored.
    Q_INVOKABLE QString submit(const QString& text);

    // The known field paths.
    static QStringList fields();

    void classBegin() override;
    void componentComplete() override;

signals:
    void fieldChanged();
    void valueChanged();

private:
    // The context's; none stops the process.
    StateProviders& providers() const;
    void refresh();
    void checkField() const;
    static QString textOf(const QVariant& value);

    StateProviders* m_providers = nullptr;
    bool m_complete = false;
    QString m_field;
    QVariant m_value;
    QMetaObject::Connection m_watch;
};

} // namespace orv
