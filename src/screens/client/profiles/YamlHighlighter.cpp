/*
 * Colours YAML by scanning each line once from left to right. The free functions only find
 * positions and classify words; highlightBlock() takes the indent, bullets, anchors and key,
 * value() takes the rest, and both paint through mark(). Only the block state passes between
 * lines: -1 when nothing is open, otherwise the column that the lines of an open block scalar must
 * be indented deeper than.
 */
#include "screens/client/profiles/YamlHighlighter.h"

#include <QColor>

namespace orv {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

int skipBlanks(const QString& text, int i)
{
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return i;
}

// The end of a quoted scalar starting at `i`, past the closing quote (or the line's end).
int quotedEnd(const QString& text, int i)
{
    // Double quotes escape with a backslash, single quotes by doubling: in 'it''s' the pair at 3
    // and 4 is skipped and the result is 7.
    const QChar quote = text[i];
    for (int j = i + 1; j < text.size(); ++j) {
        if (quote == u'"' && text[j] == u'\\') {
            ++j;
            continue;
        }
        if (text[j] == quote) {
            if (quote == u'\'' && j + 1 < text.size() && text[j + 1] == u'\'') {
                ++j;
                continue;
            }
            return j + 1;
        }
    }
    return int(text.size());
}

// Where a plain scalar's comment begins (" #"), or the line's end.
int plainEnd(const QString& text, int i)
{
    // A # counts only after a blank, so a#b runs to the line's end while a #b stops at 2. Blanks
    // before the # stay in the range, and value() trims them.
    for (int j = i; j < text.size(); ++j)
        if (text[j] == u'#' && j > 0 && isBlank(text[j - 1]))
            return j;
    return int(text.size());
}

bool isLiteral(QStringView word)
{
    static const char16_t* const words[] = {u"true", u"false", u"null", u"yes", u"no", u"on", u"off", u"~"};
    for (const char16_t* w : words)
        if (word.compare(QStringView(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Accepts an optional sign, then 0x with hex digits, or a decimal with at most one dot and an
// exponent. In 1e-5 the e passes because a digit came before it and a character follows, and the
// minus passes because it follows the e. A lone dot fails for want of a digit.
bool isNumber(QStringView word)
{
    if (word.isEmpty())
        return false;
    int i = 0;
    if (word[0] == u'-' || word[0] == u'+')
        ++i;
    if (i >= word.size())
        return false;
    if (word.mid(i).startsWith(u"0x")) {
        i += 2;
        if (i >= word.size())
            return false;
        for (; i < word.size(); ++i)
            if (!word[i].isDigit() && !(word[i].toLower() >= u'a' && word[i].toLower() <= u'f'))
                return false;
        return true;
    }
    bool digits = false, dot = false;
    for (; i < word.size(); ++i) {
        if (word[i].isDigit())
            digits = true;
        else if (word[i] == u'.' && !dot)
            dot = true;
        else {
            const bool exponent = (word[i] == u'e' || word[i] == u'E') && digits && i + 1 < word.size();
            const bool exponentSign
                = (word[i] == u'-' || word[i] == u'+') && i > 0 && (word[i - 1] == u'e' || word[i - 1] == u'E');
            if (!exponent && !exponentSign)
                return false;
        }
    }
    return digits;
}

// The colon that ends a key on this line from `i`: followed by a blank or the end, outside
// quotes and brackets; -1 when the line holds no key.
int keyColon(const QString& text, int i)
{
    if (i < text.size() && (text[i] == u'"' || text[i] == u'\'')) {
        const int end = quotedEnd(text, i);
        const int j = skipBlanks(text, end);
        return j < text.size() && text[j] == u':' && (j + 1 == text.size() || isBlank(text[j + 1])) ? j : -1;
    }
    if (i < text.size() && (text[i] == u'[' || text[i] == u'{' || text[i] == u'#'))
        return -1;
    for (int j = i; j < text.size(); ++j) {
        const QChar c = text[j];
        if (c == u'#' && j > i && isBlank(text[j - 1]))
            return -1;
        // The blank after the colon is what makes a key: 10:30 alone gives -1, while at: 10:30
        // gives 2.
        if (c == u':' && (j + 1 == text.size() || isBlank(text[j + 1])))
            return j;
    }
    return -1;
}

} // namespace

YamlHighlighter::YamlHighlighter(QObject* parent) : QSyntaxHighlighter(parent)
{
    // Kind's values index m_formats, so a new kind needs this bound, the array size in the header
    // and colorOf() extended together.
    for (int k = 0; k < 9; ++k)
        m_formats[k].setForeground(colorOf(Kind(k)));
    m_formats[int(Kind::comment)].setFontItalic(true);
}

QColor YamlHighlighter::colorOf(Kind kind)
{
    switch (kind) {
    case Kind::plain: return QColor(0x38, 0x3a, 0x42);
    case Kind::key: return QColor(0x98, 0x68, 0x01);
    case Kind::string: return QColor(0x50, 0xa1, 0x4f);
    case Kind::comment: return QColor(0xa0, 0xa1, 0xa7);
    case Kind::literal: return QColor(0x01, 0x84, 0xbb);
    case Kind::number: return QColor(0x98, 0x68, 0x01);
    case Kind::meta:
    case Kind::bullet: return QColor(0x40, 0x78, 0xf2);
    case Kind::type: return QColor(0x98, 0x68, 0x01);
    }
    return {};
}

// An empty span is ignored, so callers need not check, as when value() meets a block scalar header
// without a comment. Plain text gets no format of its own.
void YamlHighlighter::mark(int start, int length, Kind kind)
{
    if (length > 0 && kind != Kind::plain)
        setFormat(start, length, m_formats[int(kind)]);
}

void YamlHighlighter::highlightBlock(const QString& text)
{
    ++m_coloured;
    const int inScalar = previousBlockState();
    const int indent = skipBlanks(text, 0);
    // Lines of a block scalar: everything indented deeper than its key, and blank lines.
    if (inScalar >= 0 && (indent == text.size() || indent > inScalar)) {
        // This case comes before the length limit, so long lines inside a block scalar are still
        // coloured.
        mark(0, int(text.size()), Kind::string);
        setCurrentBlockState(inScalar);
        return;
    }
    // Cleared before the early returns below, so a line that leaves through one of them opens no
    // scalar for the next line.
    setCurrentBlockState(-1);
    if (text.size() > kMaxLineLength || indent == text.size())
        return;
    if (indent == 0 && (text.startsWith(u"---") || text.startsWith(u"...") || text.startsWith(u'%'))) {
        mark(0, int(text.size()), Kind::meta);
        return;
    }
    int i = indent;
    if (text[i] == u'#') {
        mark(i, int(text.size()) - i, Kind::comment);
        return;
    }
    // The column a block scalar's lines must pass. For "- |" it is 1, so lines indented by 2
    // belong to the scalar; for "  - run: |" the key at column 4 replaces the bullet's 3, so lines
    // need at least 5.
    int base = indent;
    while (i < text.size() && text[i] == u'-' && (i + 1 == text.size() || isBlank(text[i + 1]))) {
        mark(i, 1, Kind::bullet);
        base = i + 1;
        i = skipBlanks(text, i + 1);
    }
    // An anchor or a tag in front of a key.
    while (i < text.size() && (text[i] == u'&' || text[i] == u'!')) {
        int end = i + 1;
        while (end < text.size() && !isBlank(text[end]))
            ++end;
        mark(i, end - i, text[i] == u'!' ? Kind::type : Kind::meta);
        i = skipBlanks(text, end);
    }
    const int colon = keyColon(text, i);
    if (colon >= 0) {
        mark(i, colon - i, Kind::key);
        base = i;
        i = skipBlanks(text, colon + 1);
    }
    setCurrentBlockState(value(text, i, base));
}

// Each round either returns or moves i forward, which ends the loop. The result is the next block
// state: baseIndent after a | or > header, -1 otherwise.
int YamlHighlighter::value(const QString& text, int i, int baseIndent)
{
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'#') {
            mark(i, int(text.size()) - i, Kind::comment);
            return -1;
        }
        if (c == u'"' || c == u'\'') {
            const int end = quotedEnd(text, i);
            mark(i, end - i, Kind::string);
            i = skipBlanks(text, end);
            continue;
        }
        if (c == u'|' || c == u'>') {
            const int end = plainEnd(text, i);
            mark(end, int(text.size()) - end, Kind::comment);
            return baseIndent;
        }
        if (c == u'&' || c == u'*' || c == u'!') {
            int end = i + 1;
            // Flow punctuation also ends the name, so [*a, *b] yields two aliases and leaves the
            // brackets and comma plain.
            while (end < text.size() && !isBlank(text[end]) && text[end] != u',' && text[end] != u']' && text[end] != u'}')
                ++end;
            mark(i, end - i, c == u'!' ? Kind::type : Kind::meta);
            i = skipBlanks(text, end);
            continue;
        }
        if (c == u'[' || c == u']' || c == u'{' || c == u'}' || c == u',') {
            i = skipBlanks(text, i + 1);
            continue;
        }
        // A plain scalar up to its comment, or to the next separator in a flow collection.
        int end = plainEnd(text, i);
        // In [80, true] the first word stops at the comma, so 80 is tested as a number and true as
        // a literal, separately.
        for (int j = i; j < end; ++j)
            if (text[j] == u',' || text[j] == u']' || text[j] == u'}') {
                end = j;
                break;
            }
        int last = end;
        while (last > i && isBlank(text[last - 1]))
            --last;
        const QStringView word = QStringView(text).mid(i, last - i);
        if (isLiteral(word))
            mark(i, last - i, Kind::literal);
        else if (isNumber(word))
            mark(i, last - i, Kind::number);
        // A # is left in place so that the next round colours the comment; another stop inside the
        // line is a separator, which is stepped over.
        i = end;
        if (i < text.size() && text[i] != u'#')
            i = skipBlanks(text, i + 1);
    }
    return -1;
}

} // namespace orv
