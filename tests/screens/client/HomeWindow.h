#pragma once

// The home shell in a real window for the client's screen tests: the harness page in a view at a
// given width (set as the shell sets it), taps on items, and screenshots saved where every screen
// test saves them (ORV_SCREENSHOT_DIR, else the build's screenshot folder).
// Needs ORV_CLIENT_QML and ORV_CLIENT_SCREENSHOTS from the test's target.

#include "support/BuildPath.h"
#include "support/TestTime.h"
#include "support/RecordingScreenContexts.h"
#include "ClientTestSupport.h"

#include "screens/client/home/HomeModel.h"

#include "l10n/AppLocalizations.h"
#include "widgets/EngineContext.h"
#include "widgets/KitEnvironment.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

namespace orv::test {

class HomeWindow {
public:
    // `panel`: the screens' panel services, which outlive the window.
    HomeWindow(ClientFixture& fixture, int width, int height, orv::PanelServices& panel)
        : m_fixture(fixture)
        , m_height(height)
    {
        m_fixture.setWidth(width);
        KitEnvironment::instance()->setViewWidth(width);
        view = std::make_unique<QQuickView>();
        screens = std::make_unique<orvtest::RecordingScreenContexts>(*view->engine(), panel);
        m_fixture.provide(*view->engine());
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(width, height);
    }

    // Loads the harness and shows the window; false (with the errors logged) when it failed.
    bool show()
    {
        view->setSource(QUrl::fromLocalFile(orv::buildPath(ORV_CLIENT_QML "/HomeHarness.qml")));
        for (const auto& e : view->errors())
            qWarning() << e.toString();
        if (view->status() != QQuickView::Ready)
            return false;
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    void setWidth(int width)
    {
        m_fixture.setWidth(width);
        KitEnvironment::instance()->setViewWidth(width);
        view->resize(width, m_height);
        // The root follows the window once the resize has arrived; the layout binds to it.
        QVERIFY(QTest::qWaitFor([&] { return view->rootObject() && view->rootObject()->width() == width; },
                                orv::test::scaled(5000)));
    }

    // A tap on the item's centre; false when there is no item.
    bool click(QQuickItem* target) const
    {
        if (!target)
            return false;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    HomeModel* home() const
    {
        auto* page = view->rootObject()->property("home").value<QObject*>();
        return page ? qobject_cast<HomeModel*>(page->property("model").value<QObject*>()) : nullptr;
    }

    // The window as it is now, saved as `<name>.png`.
    bool saveScreenshot(const QString& name) const
    {
        const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", orv::buildPath(ORV_CLIENT_SCREENSHOTS));
        QDir().mkpath(dir);
        const QImage image = view->grabWindow();
        return !image.isNull() && image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }

    // The languages the screenshots are taken in, as rows of a `locale` column.
    static void addLocaleRows()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN");
    }

    std::unique_ptr<orvtest::RecordingScreenContexts> screens;
    std::unique_ptr<QQuickView> view;

private:
    ClientFixture& m_fixture;
    int m_height;
};

} // namespace orv::test
