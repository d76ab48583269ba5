/*
 * Loads a QML page into a window once per width, lets its event loop run briefly and saves the
 * grabbed picture as a PNG. Names come from a table that registerPage() extends and resolve()
 * consults before treating the text as a URL or path. render() stops at the first failure.
 */
#include "widgets/PageRenderer.h"

#include "widgets/KitEnvironment.h"
#include "widgets/Theme.h"

#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

namespace orv {

using namespace Qt::StringLiterals;

QHash<QString, QUrl>& PageRenderer::pages()
{
    // Created on first use, so pages can be registered at any point, even during static
    // initialisation.
    static QHash<QString, QUrl> table{
        {u"gallery"_s, QUrl(u"qrc:/qt/qml/Orvane/Widgets/KitGallery.qml"_s)},
    };
    return table;
}

void PageRenderer::registerPage(const QString& name, const QUrl& url)
{
    // Registering a name again replaces its URL.
    pages().insert(name, url);
}

QStringList PageRenderer::pageNames()
{
    QStringList names = pages().keys();
    // QHash keys come in no fixed order.
    names.sort();
    return names;
}

QUrl PageRenderer::resolve(const QString& nameOrUrl)
{
    const auto it = pages().constFind(nameOrUrl);
    if (it != pages().cend())
        return *it;
    return QUrl::fromUserInput(nameOrUrl, QDir::currentPath());
}

PageRenderer::Result PageRenderer::render(const QString& nameOrUrl, const QString& outDir, const QList<int>& widths,
                                          int height, bool dark)
{
    Result result;
    const QUrl url = resolve(nameOrUrl);
    // An unregistered file Foo.qml rendered at width 800 gives Foo-800.png.
    QString base = pages().contains(nameOrUrl) ? nameOrUrl : QFileInfo(url.path()).completeBaseName();
    if (base.isEmpty())
        base = u"page"_s;
    QDir().mkpath(outDir);
    // With animations off, the grab does not catch a transition halfway.
    Theme::instance()->setAnimated(false);
    Theme::instance()->setDark(dark);
    for (const int width : widths) {
        // Set before the source loads, so the page's first bindings already see this width.
        KitEnvironment::instance()->setViewWidth(width);
        QQuickView view;
        view.engine()->addImportPath(u"qrc:/qt/qml"_s);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(width, height);
        view.setSource(url);
        if (view.status() != QQuickView::Ready) {
            QStringList errors;
            for (const auto& e : view.errors())
                errors << e.toString();
            result.error = errors.join(u'\n');
            // Files written for earlier widths stay listed beside the error.
            return result;
        }
        view.show();
        // A few frames so that images, fonts and first-frame hand-overs have settled.
        QEventLoop loop;
        QTimer::singleShot(400, &loop, &QEventLoop::quit);
        loop.exec();
        const QImage image = view.grabWindow();
        const QString file = QDir(outDir).filePath(u"%1-%2.png"_s.arg(base).arg(width));
        if (image.isNull() || !image.save(file)) {
            result.error = u"could not write "_s + file;
            return result;
        }
        result.files << file;
    }
    return result;
}

} // namespace orv
