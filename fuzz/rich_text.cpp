// The interface kit's rich-text reader: outside markup (notices, plan descriptions, messages)
// told apart as HTML or Markdown, read into a document and written back as the rich text a view
// shows, without any picture or background from outside http(s); then its plain text.

#include "widgets/RichText.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the style sheet the HTML is read with.
    static const QString sheets[] = {QString(), QStringLiteral("a { color: #336699; } p { margin: 0; }"),
                                     QStringLiteral("body { background-image: url(file:///etc/passwd); }")};
    const QString& sheet = sheets[data[0] % 3];
    const QString markup = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString shown = orv::RichText::isHtml(markup) ? orv::RichText::fromHtml(markup, sheet)
                                                         : orv::RichText::fromMarkdown(markup);
    (void)orv::RichText::plainText(shown);
    // What is shown never loads a local file.
    if (shown.contains(QStringLiteral("src=\"file:"), Qt::CaseInsensitive))
        std::abort();
    return 0;
}
