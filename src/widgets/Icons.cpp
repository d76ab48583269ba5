/*
 * Loads a tab-separated icon table from the application's resources when the shared object is
 * first asked for, then answers glyph and name lookups from the hash it made. If the table can't
 * be opened, that is logged and the hash stays empty, so lookups give empty texts.
 */
#include "widgets/Icons.h"

#include "model/CommonPrint.h"

#include <QFile>
#include <QQmlEngine>

namespace orv {

using namespace Qt::StringLiterals;

namespace {

// Takes hexadecimal with or without the prefix: "0xE5CD" and "e5cd" both give 58829. Zero,
// negative numbers and values beyond int give nothing.
std::optional<int> parseCode(QStringView text)
{
    bool ok = false;
    const int v = text.trimmed().toString().toLower().remove(u"0x"_s).toInt(&ok, 16);
    return ok && v > 0 ? std::optional<int>(v) : std::nullopt;
}

} // namespace

QHash<int, IconEntry> Icons::parseTable(const QString& text)
{
    QHash<int, IconEntry> out;
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines) {
        const QStringList cols = line.split(u'\t');
        if (cols.size() < 5)
            continue;
        const auto code = parseCode(cols[0]);
        const auto fontCode = parseCode(cols[4]);
        // A heading line drops out here too, as its column titles are no numbers.
        if (!code || !fontCode || cols[3].trimmed().isEmpty())
            continue;
        // A later line with the same code replaces the earlier one.
        out.insert(*code, {*code, cols[3].trimmed(), *fontCode});
    }
    return out;
}

Icons::Icons()
{
    QFile f(u":/qt/qml/Orvane/Widgets/data/icon-codepoints.tsv"_s);
    if (f.open(QIODevice::ReadOnly))
        m_entries = parseTable(QString::fromUtf8(f.readAll()));
    else
        commonPrint().log(u"icon table missing"_s);
}

Icons* Icons::instance()
{
    static Icons* icons = new Icons;
    return icons;
}

Icons* Icons::create(QQmlEngine*, QJSEngine*)
{
    Icons* icons = instance();
    // Without this the engine would own the singleton and delete it, though instance() still hands
    // it out.
    QQmlEngine::setObjectOwnership(icons, QQmlEngine::CppOwnership);
    return icons;
}

QString Icons::glyph(int code) const
{
    const auto it = m_entries.constFind(code);
    if (it == m_entries.cend())
        return {};
    const char32_t c = char32_t(it->fontCode);
    return QString::fromUcs4(&c, 1);
}

QString Icons::name(int code) const
{
    return m_entries.value(code).name;
}

} // namespace orv
