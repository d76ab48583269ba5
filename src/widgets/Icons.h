#pragma once

// The kit's icons. Screens name an icon by its code point in the toolkit's icon font; the
// table maps it to the Material icon name and to the glyph of the installed Material Icons
// font. Unknown code points get a visible placeholder instead of a wrong glyph.

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orv {

struct IconEntry {
    int code = 0;     // the toolkit's code point, the identifier in code
    QString name;     // the Material icon name (the ligature of the font)
    int fontCode = 0; // the glyph in the installed font
};

class Icons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static Icons* instance();
    static Icons* create(QQmlEngine*, QJSEngine*);

    // Parses the table's text ("spec_codepoint<TAB>names<TAB>style<TAB>base_name<TAB>font_codepoint…");
    // malformed lines are skipped.
    static QHash<int, IconEntry> parseTable(const QString& text);

    bool contains(int code) const { return m_entries.contains(code); }
    const QHash<int, IconEntry>& entries() const { return m_entries; }

    // The character to draw in the icon font, or an empty text for an unknown code point.
    Q_INVOKABLE QString glyph(int code) const;
    Q_INVOKABLE QString name(int code) const;
    Q_INVOKABLE bool known(int code) const { return contains(code); }

private:
    Icons();
    QHash<int, IconEntry> m_entries;
};

} // namespace orv
