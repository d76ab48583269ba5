#pragma once

// The purchase path in a real window against the demo panel: the harness (page stack, dialogs,
// snack bar, a stand-in home screen), the page ports that take "/home" there, a recorder in
// place of the system's browser, every snack bar message in order, and screenshots.
// Needs ORV_PANEL_QML and ORV_PANEL_SCREENSHOTS from the test's target.

#include "PanelScreenTestSupport.h"
#include "SnackLog.h"
#include "support/BuildPath.h"
#include "support/PageContexts.h"
#include "support/QuickItems.h"
#include "support/TestTime.h"

#include "app/PagePorts.h"
#include "widgets/EngineContext.h"
#include "widgets/KitEnvironment.h"
#include "widgets/LinkOpener.h"
#include "widgets/SnackBarMessenger.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QPointer>
#include <QQuickView>

#include <memory>

namespace orv::test {

// Opens nothing: writes the address down and answers as told.
class RecordingUrlHandler final : public UrlHandler {
public:
    QList<QUrl> opened;
    bool answer = true;
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return answer;
    }
};

// The routes the purchase pages ask for; "/home" replaces every page by the stand-in home.
class PurchasePorts final : public PagePorts {
public:
    QStringList replaced;
    QQuickView* view = nullptr;

    PurchasePorts() = default;
    PurchasePorts(const PurchasePorts&) = delete;
    PurchasePorts& operator=(const PurchasePorts&) = delete;

    QCoro::Task<std::optional<QVariant>> pushNamed(const QString&, const QVariant&) override { co_return std::nullopt; }
    void replaceNamed(const QString& route, const QVariant&) override
    {
        replaced.append(route);
        if (route == QStringLiteral("/home") && view)
            QMetaObject::invokeMethod(view->rootObject(), "goHome");
    }
    void showSnackBar(const QString& text, Millis duration, SnackTone tone) override
    {
        SnackBarMessenger::instance()->show(text, SnackBarMessenger::Tone(int(tone)), duration);
    }
    void updateTray() override {}
    void toPage(int, bool) override {}
    QCoro::Task<> restartCore() override { co_return; }
    void updateClashConfigDebounce() override {}
    QCoro::Task<> updateProfile(const Profile&) override { co_return; }
    std::optional<Profile> currentProfile() override { return std::nullopt; }
    QCoro::Task<std::optional<QString>> addProfileFormURL(const QString&) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QVariantMap>> checkForUpdateOrThrow() override { co_return std::nullopt; }
    void checkUpdateResultHandle(const std::optional<QVariantMap>&, bool) override {}
    QCoro::Task<QByteArray> backupData() override { co_return QByteArray(); }
    QCoro::Task<> recoveryData(const QByteArray&, RecoveryOption) override { co_return; }
    QCoro::Task<QString> updateGeoData(const UpdateGeoDataParams&) override { co_return QString(); }
    QCoro::Task<std::optional<FileInfo>> homeFileInfo(const QString&) override { co_return std::nullopt; }
};

class PurchaseWindow {
    // Outlive the view's pages.
    QtTimerSource m_timers;
    PageContext m_context;

public:
    // The pages reach `panel` and `ports` through the engine's PageContext.
    PurchaseWindow(const QString& startPage, PanelServices& panel, PagePorts& ports, int width, int height = 900)
        : m_context(orvtest::pageContextWith(panel, ports, m_timers))
        , m_height(height)
    {
        KitEnvironment::instance()->setViewWidth(width);
        view = std::make_unique<QQuickView>();
        orv::engine::provide(*view->engine(), m_context);
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties({{QStringLiteral("startPage"), startPage}});
        view->resize(width, height);
    }

    bool show()
    {
        view->setSource(QUrl::fromLocalFile(orv::buildPath(ORV_PANEL_QML "/PurchaseHarness.qml")));
        for (const auto& e : view->errors())
            qWarning() << e.toString();
        if (view->status() != QQuickView::Ready)
            return false;
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    void setWidth(int width)
    {
        KitEnvironment::instance()->setViewWidth(width);
        view->resize(width, m_height);
        // The root follows the window once the resize has arrived; the layout binds to it.
        QVERIFY(QTest::qWaitFor([&] { return view->rootObject() && view->rootObject()->width() == width; },
                                orv::test::scaled(5000)));
    }

    // The first shown item of that name.
    QQuickItem* named(const QString& name, const std::function<bool(QQuickItem*)>& accept = {}) const
    {
        return orvtest::visibleItem(view.get(), name, [&](QQuickItem* item) {
            for (QQuickItem* i = item; i; i = i->parentItem())
                if (i->opacity() == 0)
                    return false;
            return !accept || accept(item);
        });
    }
    QList<QQuickItem*> all(const QString& name) const
    {
        QList<QQuickItem*> out;
        for (QQuickItem* item : orvtest::quickItems(view.get(), name))
            if (item->isVisible() && item->width() > 0)
                out.append(item);
        return out;
    }
    // The shown item of that name whose text is `text`.
    QQuickItem* withText(const QString& name, const QString& text) const
    {
        return named(name, [&](QQuickItem* i) { return i->property("text").toString() == text; });
    }
    bool click(QQuickItem* target) const
    {
        // A page still moving in takes no taps.
        QObject* navigator = view->rootObject()->property("navigator").value<QObject*>();
        return orvtest::clickWhenStill(view.get(), target, [navigator] { return navigator && navigator->property("busy").toBool(); });
    }
    QString text(const QString& name) const
    {
        QQuickItem* item = named(name);
        return item ? item->property("text").toString() : QString();
    }

    bool saveScreenshot(const QString& name) const
    {
        const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", orv::buildPath(ORV_PANEL_SCREENSHOTS));
        QDir().mkpath(dir);
        const QImage image = view->grabWindow();
        return !image.isNull() && image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }

    std::unique_ptr<QQuickView> view;

private:
    int m_height;
};

} // namespace orv::test
