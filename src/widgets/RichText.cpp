/*
 * Reads markup into a closed text document, removes pictures and background images whose address
 * is not allowed, and writes the document back as HTML. HTML and Markdown share the same cleaning
 * and writing steps, so both come out under the same rules. Cleaning works on the parsed document
 * rather than on the source text, first through frames and table cells, then through blocks and
 * their fragments. One address check decides for all of these.
 */
#include "widgets/RichText.h"

#include "widgets/ClosedDocument.h"

#include <QQmlEngine>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

namespace orv {

using namespace Qt::StringLiterals;

namespace {

// Works on any text format, since frames, cells, blocks and characters keep a background image
// under the same property. Returns true only when it changed the format, so callers write back
// just what needs it; the format is a copy and has no effect until then.
template <typename Format>
bool dropBackgroundImage(Format& format)
{
    if (!format.hasProperty(QTextFormat::BackgroundImageUrl))
        return false;
    if (RichText::allowedPicture(format.stringProperty(QTextFormat::BackgroundImageUrl)))
        return false;
    format.clearProperty(QTextFormat::BackgroundImageUrl);
    return true;
}

void cleanFrames(QTextFrame* frame)
{
    QTextFrameFormat format = frame->frameFormat();
    if (dropBackgroundImage(format))
        frame->setFrameFormat(format);
    // Cells are not child frames, so their formats need a walk of their own. A merged cell is met
    // at several grid positions, which is harmless because its image is already cleared.
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        for (int r = 0; r < table->rows(); ++r)
            for (int c = 0; c < table->columns(); ++c) {
                QTextTableCell cell = table->cellAt(r, c);
                QTextCharFormat cellFormat = cell.format();
                if (dropBackgroundImage(cellFormat))
                    cell.setFormat(cellFormat);
            }
    }
    // Nested tables and frames are reached through recursion.
    for (QTextFrame* child : frame->childFrames())
        cleanFrames(child);
}

void clean(QTextDocument& doc)
{
    cleanFrames(doc.rootFrame());
    // Positions are collected first and changed from the end, so no change moves a position
    // still to be visited.
    struct Span {
        int position;
        int length;
        QTextCharFormat format;
        bool drop;
    };
    QList<Span> spans;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        // Changing a block's format moves no text, so it can be done during the walk.
        if (dropBackgroundImage(blockFormat))
            QTextCursor(block).setBlockFormat(blockFormat);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            // A refused picture is removed with its character, since its address is the content
            // itself; a refused background only loses that property and its text stays.
            const bool drop = format.isImageFormat() && !RichText::allowedPicture(format.toImageFormat().name());
            if (drop || dropBackgroundImage(format))
                spans.append({fragment.position(), fragment.length(), format, drop});
        }
    }
    // With spans at 5 (length 1) and 12, removing the first one first would shift the second to
    // 11.
    for (qsizetype i = spans.size() - 1; i >= 0; --i) {
        const Span& span = spans.at(i);
        QTextCursor cursor(&doc);
        cursor.setPosition(span.position);
        cursor.setPosition(span.position + span.length, QTextCursor::KeepAnchor);
        if (span.drop)
            cursor.removeSelectedText();
        else
            cursor.setCharFormat(span.format);
    }
}

QString written(const QTextDocument& doc)
{
    QString html = doc.toHtml();
    // The document writes its own default font onto the body; the view's font is meant instead.
    static const QRegularExpression bodyStyle(u"<body[^>]*>"_s);
    html.replace(bodyStyle, u"<body>"_s);
    return html;
}

} // namespace

RichText* RichText::instance()
{
    static auto* richText = new RichText;
    return richText;
}

RichText* RichText::create(QQmlEngine*, QJSEngine*)
{
    // The one instance is shared by every engine, so an engine being destroyed must not delete it.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

QString RichText::fromHtml(const QString& html, const QString& styleSheet)
{
    ClosedDocument doc;
    doc.setDefaultStyleSheet(styleSheet);
    doc.setHtml(html);
    clean(doc);
    return written(doc);
}

QString RichText::fromMarkdown(const QString& markdown)
{
    ClosedDocument doc;
    doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    clean(doc);
    return written(doc);
}

QString RichText::plainText(const QString& richText)
{
    ClosedDocument doc;
    doc.setHtml(richText);
    // Trimming makes markup that holds only white space come back as an empty string.
    return doc.toPlainText().trimmed();
}

bool RichText::isHtml(const QString& text)
{
    // The character class also matches line breaks, so a tag may span lines. "a < b > c" does not
    // match because a space follows the "<".
    static const QRegularExpression tag(u"<[a-z][\\s\\S]*>"_s, QRegularExpression::CaseInsensitiveOption);
    return tag.match(text).hasMatch();
}

bool RichText::allowedPicture(const QString& address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    // A relative address such as "images/a.png" has no scheme and is refused, as is an http
    // address without a host.
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

} // namespace orv
