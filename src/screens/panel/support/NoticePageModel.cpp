/*
 * Fetches notices into a list model, flips single cards open or shut, and renders notice bodies. A
 * fetch turns the panel's JSON into plain rows through the shared support rules and hands them
 * over in one step if its ticket is still current. Markdown takes a separate path that shares no
 * state with the page: it becomes HTML, is restyled in a text document and leaves as HTML again.
 */
#include "screens/panel/support/NoticePageModel.h"

#include "app/PagePorts.h"
#include "l10n/AppLocalizations.h"
#include "model/CommonPrint.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"
#include "widgets/ClosedDocument.h"
#include "widgets/LinkOpener.h"
#include "widgets/RichText.h"

#include <QQmlEngine>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

using namespace Qt::StringLiterals;

namespace orv {

NoticePageModel::NoticePageModel(QObject* parent)
    : PanelPage(parent, Opens::loading), m_notices({"title", "content", "imgUrl", "date", "html", "expanded"})
{
}

void NoticePageModel::refresh()
{
    detach(fetchNotices());
}

QCoro::Task<> NoticePageModel::fetchNotices()
{
    if (!active())
        co_return;
    if (!m_guard.pass()) {
        showSnackBar(appLocalizations().noRefresh());
        co_return;
    }
    beginLoading();
    assign(m_isRefreshing, true, &NoticePageModel::isRefreshingChanged);
    // Taken before the await: a fetch whose ticket is no longer current when the reply arrives
    // returns below without touching the rows or flags.
    const FetchGuard::Ticket ticket = m_fetch.begin();
    // Unset means failure, while a set but empty list is a success that clears the page. It is set
    // only after the last notice converts, so one malformed notice leaves the earlier rows in the
    // model.
    std::optional<QList<QVariantMap>> rows;
    QString failure;
    try {
        auto fetching = api().fetchNotices();
        const QList<Json> notices = co_await fetching;
        QList<QVariantMap> built;
        for (const Json& notice : support::visibleNotices(notices))
            built.append(support::noticeRow(notice));
        rows = std::move(built);
    } catch (...) {
        failure = panel::failureTextPlain(std::current_exception());
    }
    if (!ticket.isCurrent())
        co_return;
    if (rows)
        // Every card starts collapsed after a fetch (noticeRow builds them so).
        m_notices.assign(*rows);
    assign(m_isRefreshing, false, &NoticePageModel::isRefreshingChanged);
    finishLoading(rows ? std::nullopt : std::optional(failure));
}

void NoticePageModel::toggleExpanded(int index)
{
    if (index < 0 || index >= m_notices.count())
        return;
    m_notices.setValue(index, "expanded", !m_notices.rows().at(index).value(u"expanded"_s).toBool());
}

NoticeMarkup* NoticeMarkup::create(QQmlEngine*, QJSEngine*)
{
    static auto* markup = new NoticeMarkup;
    // Without C++ ownership the QML engine would delete the object on teardown and leave the
    // static pointer dangling.
    QQmlEngine::setObjectOwnership(markup, QQmlEngine::CppOwnership);
    return markup;
}

QString NoticeMarkup::markdown(const QString& markdown, const QFont& h1, const QFont& h2, const QFont& h3,
                               int bodyPixelSize, const QColor& color)
{
    ClosedDocument doc;
    doc.setHtml(RichText::fromMarkdown(markdown));
    struct Span {
        int position;
        int length;
        QTextCharFormat format;
    };
    QList<Span> spans;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        const QFont* heading = level == 1 ? &h1 : level == 2 ? &h2 : level == 3 ? &h3 : nullptr;
        QTextCharFormat format;
        // Heading levels 4 to 6 match neither branch and keep the size they came with. A heading
        // font set in points reports a pixel size of -1, so it falls back to the body size.
        if (heading) {
            format.setProperty(QTextFormat::FontPixelSize, heading->pixelSize() > 0 ? heading->pixelSize() : bodyPixelSize);
            format.setFontWeight(heading->weight());
        } else if (level == 0) {
            format.setProperty(QTextFormat::FontPixelSize, bodyPixelSize);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat merged = format;
            // Links keep their colour; everything else takes the one given.
            if (!fragment.charFormat().isAnchor())
                merged.setForeground(color);
            spans.append({fragment.position(), fragment.length(), merged});
        }
    }
    // Collected first: a change may split or join the fragments still to be visited.
    for (const Span& span : spans) {
        QTextCursor cursor(&doc);
        cursor.setPosition(span.position);
        // A span at 10 of length 5 anchors at 10 and selects up to 15; the merge leaves properties
        // the format does not set, such as italics, alone.
        cursor.setPosition(span.position + span.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(span.format);
    }
    QString html = doc.toHtml();
    static const QRegularExpression bodyStyle(u"<body[^>]*>"_s);
    // toHtml writes the document's default font into the body tag's style; without it the text can
    // follow the font of the item that shows it.
    html.replace(bodyStyle, u"<body>"_s);
    return html;
}

void NoticeMarkup::open(const QString& link)
{
    if (link.trimmed().isEmpty())
        return;
    if (!LinkOpener::instance()->open(link))
        commonPrint().log(appLocalizations().unableToOpenLink() + u": "_s + LinkOpener::describe(link));
}

} // namespace orv
