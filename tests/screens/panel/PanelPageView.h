#pragma once

// A panel page alone in a real window at a given width, with the view-model the test made; the
// view-models the page makes itself are handed `context`, which must outlive the view.

#include "app/PageContext.h"
#include "widgets/EngineContext.h"
#include "widgets/KitEnvironment.h"

#include <QQmlEngine>
#include <QQuickView>
#include <QTest>

#include <memory>

namespace orv::test {

inline std::unique_ptr<QQuickView> showPanelPage(const QUrl& url, QObject* viewModel, int width, int height,
                                                 const PageContext* context = nullptr)
{
    KitEnvironment::instance()->setViewWidth(width);
    auto view = std::make_unique<QQuickView>();
    if (context)
        engine::provide(*view->engine(), *context);
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(viewModel)}});
    view->resize(width, height);
    view->setSource(url);
    if (view->status() != QQuickView::Ready) {
        for (const auto& e : view->errors())
            qWarning() << e.toString();
        return nullptr;
    }
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    // Fields take the focus only in the active window.
    view->requestActivate();
    (void)QTest::qWaitForWindowActive(view.get());
    return view;
}

} // namespace orv::test
