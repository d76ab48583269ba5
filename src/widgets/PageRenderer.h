#pragma once

// Renders a named page of the interface into PNG files at the three layout widths, for
// reviewing what a change did. Areas register their pages by name; a qrc: or file URL works too.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace orv {

class PageRenderer {
public:
    static constexpr int kWidths[] = {400, 800, 1200};

    static void registerPage(const QString& name, const QUrl& url);
    static QStringList pageNames();
    // The page's URL for a registered name, or the text itself read as a URL.
    static QUrl resolve(const QString& nameOrUrl);

    // Renders the page at each width (height `height`) into <outDir>/<name>-<width>.png.
    // Returns the files written; an error text for a page that does not load.
    struct Result {
        QStringList files;
        QString error;
    };
    static Result render(const QString& nameOrUrl, const QString& outDir, const QList<int>& widths, int height = 900,
                         bool dark = false);

private:
    static QHash<QString, QUrl>& pages();
};

} // namespace orv
