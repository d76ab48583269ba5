#pragma once

// Texts the kit's widgets compose: emoji runs drawn in the emoji font with the rest in the text
// font, and the subscription usage line.

#include "model/Profile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace orv {

struct TextRun {
    QString text;
    bool emoji = false;
    bool operator==(const TextRun&) const = default;
};

// The text cut into runs: each emoji match (key-cap sequences, single emoji, sequences with
// modifiers, joiners and flags) is its own run, the text between matches another. No emoji
// gives one run of the whole text, an empty text none.
QList<TextRun> emojiRuns(const QString& text);

// The runs as rich text: emoji runs in `emojiFamily`, whitespace kept, markup escaped.
QString emojiRichText(const QString& text, const QString& emojiFamily);

// "<used> / <total> · <expiry date or `noExpiry`>"; the date is the local calendar day. The
// catalog's infiniteTime text when `noExpiry` is not given.
QString subscriptionLine(const SubscriptionInfo& info, const std::optional<QString>& noExpiry = std::nullopt);

// The names screen readers give the kit's own controls that show no text, in the language of the
// catalog ("Back", "Close", "Dismiss", "Drag handle"); the catalog has no message for them. An
// unknown language gives the English name.
QString controlName(const QString& name, const QString& localeName);

class KitText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString back READ back NOTIFY localeChanged)
    Q_PROPERTY(QString close READ close NOTIFY localeChanged)
    Q_PROPERTY(QString dismiss READ dismiss NOTIFY localeChanged)
    Q_PROPERTY(QString undo READ undo NOTIFY localeChanged)
    Q_PROPERTY(QString redo READ redo NOTIFY localeChanged)
    Q_PROPERTY(QString torch READ torch NOTIFY localeChanged)

public:
    static KitText* instance();
    static KitText* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE QString emojiRichText(const QString& text) const;
    // [{text, emoji}, …] for the runs of the text.
    Q_INVOKABLE QVariantList emojiRuns(const QString& text) const;
    Q_INVOKABLE QString subscriptionLine(double upload, double download, double total, double expire,
                                        const QString& noExpiry) const;
    // used / total; 0 for a total of 0 (nothing is shown then).
    Q_INVOKABLE double subscriptionProgress(double upload, double download, double total) const;

    QString back() const;
    QString close() const;
    QString dismiss() const;
    QString undo() const;
    QString redo() const;
    QString torch() const;

signals:
    void localeChanged();

private:
    KitText();
};

} // namespace orv
