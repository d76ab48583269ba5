// Notices and tickets in the real root window of the client, against the demo panel process,
// with the product's page ports: the notice centre hides what the panel does not show, renders
// Markdown and HTML and refuses a refresh within two seconds; the notice dialog keeps to its
// bounds and sends its links to the link opener; the ticket list shows its bands and pills,
// creates a ticket from the form and closes one after a confirmation; the thread puts own and
// staff messages on their sides, reloads after a reply, keeps a refused reply's text, builds
// only the bubbles in view of a long thread and pops back to the list when closed.
#include "SupportTestSupport.h"
#include "support/AccessibleWalk.h"
#include "support/ClientHome.h"
#include "support/QuickItems.h"
#include "support/RecordingUrls.h"
#include "support/RootWindow.h"
#include "support/TestTime.h"

#include "bridge/ClashCore.h"
#include "l10n/AppLocalizations.h"
#include "model/PressGuard.h"
#include "screens/panel/support/NoticePageModel.h"
#include "screens/panel/support/TicketDetailViewModel.h"
#include "screens/panel/support/TicketListViewModel.h"
#include "services/ApiService.h"
#include "services/Deployment.h"
#include "shell/MessageManager.h"
#include "shell/ScreenPorts.h"
#include "shell/ShellEnvironment.h"
#include "shell/ShellInteraction.h"
#include "shell/Window.h"
#include "widgets/KitEnvironment.h"
#include "widgets/LinkOpener.h"
#include "widgets/SnackBarMessenger.h"
#include "widgets/Theme.h"

#include <QDateTime>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

using namespace orv;
using namespace orv::test;
using namespace Qt::StringLiterals;
using orvtest::clickItem;
using orvtest::quickItems;
using orvtest::visibleItem;

namespace {

const auto kWait = orv::test::scaledLimit(20000); // generous bounds for a loaded machine; never a timing check

// A page's press guard lets a press through once two seconds have passed, on the product's own
// clock (the composition hands in none), since the last press it let through. `seenAt` is taken
// once that press was seen to act, so it is no earlier than the guard's own note of it.
bool pressGuardLifted(qint64 seenAt)
{
    return QTest::qWaitFor(
        [seenAt] { return QDateTime::currentMSecsSinceEpoch() - seenAt >= PressGuard::kDefaultWindowMs; }, kWait);
}

// Every visible text item of the window (pages, dialogs and the overlay alike).
QStringList shownTexts(QQuickItem* root)
{
    QStringList out;
    if (!root || !root->isVisible())
        return out;
    const QVariant text = root->property("text");
    if (text.isValid() && root->inherits("QQuickText") && root->opacity() > 0)
        out << text.toString();
    for (QQuickItem* child : root->childItems())
        out << shownTexts(child);
    return out;
}

// The item's visible descendant of that name.
QQuickItem* inside(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    orvtest::collectItems(root, name, found);
    for (QQuickItem* item : found)
        if (item->isVisible() && item->width() > 0)
            return item;
    return nullptr;
}

} // namespace

class TstSupportWindow : public QObject, orvtest::RootWindow {
    Q_OBJECT

    orvtest::ClientHome home;
    std::unique_ptr<DemoPanelProcess> panel;
    orvtest::RecordingUrls urls;
    std::unique_ptr<LinkOpener> opener;
    // Routes opened by the test, kept until their pages close.
    std::vector<QCoro::Task<std::optional<QVariant>>> m_routes;

    QQuickItem* item(const QString& name) const { return visibleItem(window, name); }
    bool shows(const QString& text) const { return shownTexts(window->contentItem()).contains(text); }

    void resize(int width)
    {
        window->resize(width, 800);
        KitEnvironment::instance()->setViewWidth(width);
        QTRY_COMPARE(window->width(), width);
    }
    // Opens a route over the sign-in page and waits for its page.
    QQuickItem* open(const QString& route, const QString& pageName, const QVariant& argument = {})
    {
        m_routes.push_back(ports->pushNamed(route, argument));
        QQuickItem* page = nullptr;
        (void)QTest::qWaitFor([&] {
            page = top();
            return page && page->objectName() == pageName && !page->property("model").value<QObject*>()->property("isLoading").toBool();
        }, kWait);
        settle();
        return page && page->objectName() == pageName ? page : nullptr;
    }
    // The page stack takes no input while it moves.
    void settle() const
    {
        (void)QTest::qWaitFor([&] { return !navigator()->property("busy").toBool(); }, kWait);
    }
    void backToFirst()
    {
        QMetaObject::invokeMethod(navigator(), "popToFirst");
        QTRY_COMPARE_WITH_TIMEOUT(depth(), 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!navigator()->property("busy").toBool(), kWait); // the popped pages leave the scene
    }
    QString shot(const QString& name)
    {
        static QTemporaryDir fallback;
        const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR", fallback.path());
        QDir().mkpath(dir);
        QString path = dir + u'/' + name + u".png"_s;
        window->grabWindow().save(path);
        return path;
    }
    // The cards of the list, in list order.
    QList<QQuickItem*> cards(const QString& name) const
    {
        QList<QQuickItem*> out;
        for (QQuickItem* c : quickItems(window, name))
            if (c->isVisible())
                out << c;
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
        return out;
    }
    // The thread of a new ticket of `count` messages, once all are loaded; null when not.
    TicketDetailViewModel* openLongThread(int count)
    {
        const qint64 id = addTicket(*panel, {{"subject", "Long"}, {"count", count}});
        if (!open(u"/ticket_detail"_s, u"ticketDetailPage"_s, QVariant(id)))
            return nullptr;
        auto* vm = top()->property("model").value<TicketDetailViewModel*>();
        return QTest::qWaitFor([&] { return vm->messages()->count() == count; }, kWait) ? vm : nullptr;
    }
    QQuickItem* cardWithText(const QString& name, const QString& text) const
    {
        for (QQuickItem* c : cards(name))
            if (shownTexts(c).contains(text))
                return c;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        QAccessible::setActive(true);
        AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
        Theme::instance()->setAnimated(false);
        panel = std::make_unique<DemoPanelProcess>();
        QVERIFY(panel->port() > 0);
        setDeployment(orvtest::demoPanelDeploymentRecord(panel->base()));
        QVERIFY(signIn(panelServices, *panel));
        opener = std::make_unique<LinkOpener>(urls);
        LinkOpener::install(opener.get());

        const QString shown = openRootWindow(800, 800, kWait);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
    }
    void cleanupTestCase()
    {
        backToFirst();
        m_routes.clear();
        closeRootWindow();
        LinkOpener::install(nullptr);
    }
    void init()
    {
        panel->reset(true);
        QVERIFY(signIn(panelServices, *panel));
        resize(800);
        // No snack bar of an earlier case stands in front of this case's.
        SnackBarMessenger::instance()->clear();
        SnackBarMessenger::instance()->barHidden();
    }
    void cleanup() { backToFirst(); }

    void everyPageLoads_data()
    {
        QTest::addColumn<QString>("page");
        for (const char* page : {"NoticePage", "NoticeDialog", "TicketListPage", "CreateTicketDialog", "TicketDetailPage"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }
    void everyPageLoads()
    {
        QFETCH(QString, page);
        QQmlComponent component(engine.get(), QUrl(u"qrc:/qt/qml/Orvane/Screens/Panel/"_s + page + u".qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    }

    // A picture that cannot be loaded leaves its 180 px band with the broken-picture glyph at
    // its own size, not scaled with the band.
    void noticePictureThatFails()
    {
        panel->fault({{"path", "/pictures/notice1.png"}, {"status", 404}, {"body", "gone"}});
        QQmlComponent component(engine.get(), QUrl(u"qrc:/qt/qml/Orvane/Screens/Panel/NoticePage.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QMetaObject::invokeMethod(navigator(), "pushPage", Q_ARG(QQmlComponent*, &component), Q_ARG(QVariant, QVariantMap()));
        QTRY_VERIFY_WITH_TIMEOUT(top() && top()->objectName() == u"noticePage"_s, kWait);
        settle();
        QQuickItem* first = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((first = cardWithText(u"noticeCard"_s, u"Welcome to the demo panel"_s)), kWait);
        QQuickItem* picture = inside(first, u"noticePicture"_s);
        QVERIFY(picture);
        QTRY_VERIFY_WITH_TIMEOUT(picture->property("failed").toBool(), kWait);
        QQuickItem* glyph = inside(picture, u"fallbackGlyph"_s);
        QVERIFY(glyph);
        QCOMPARE(glyph->width(), 48.0);
        QCOMPARE(picture->height(), 180.0);
    }

    void noticeCentre()
    {
        QQmlComponent component(engine.get(), QUrl(u"qrc:/qt/qml/Orvane/Screens/Panel/NoticePage.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QMetaObject::invokeMethod(navigator(), "pushPage", Q_ARG(QQmlComponent*, &component), Q_ARG(QVariant, QVariantMap()));
        QTRY_VERIFY_WITH_TIMEOUT(top() && top()->objectName() == u"noticePage"_s, kWait);
        settle();
        auto* vm = top()->property("model").value<NoticePageModel*>();
        QVERIFY(vm);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading(), kWait);
        const qint64 fetchedAt = QDateTime::currentMSecsSinceEpoch(); // the opening fetch passed the guard
        QTRY_COMPARE(cards(u"noticeCard"_s).size(), 2);
        // The notice with show 0 is not there; the first has its picture and date.
        QVERIFY(shows(u"Welcome to the demo panel"_s));
        QVERIFY(shows(u"Node maintenance"_s));
        QVERIFY(!shows(u"Withdrawn notice"_s));
        QQuickItem* first = cardWithText(u"noticeCard"_s, u"Welcome to the demo panel"_s);
        QVERIFY(first && inside(first, u"noticePicture"_s) && inside(first, u"noticeDate"_s));
        QVERIFY(!inside(first, u"noticeBody"_s));
        // The picture fills its band: red rises from left to right and green from top to bottom
        // over the panel picture's fixed blue, cropped to cover the band.
        QQuickItem* picture = inside(first, u"noticePicture"_s);
        QTRY_VERIFY_WITH_TIMEOUT(picture->property("ready").toBool(), kWait);
        QCOMPARE(picture->height(), 180.0);
        const QImage shown = window->grabWindow();
        const QRectF band = picture->mapRectToScene(picture->boundingRect());
        auto at = [&](qreal fx, qreal fy) {
            return shown.pixelColor((QPointF(band.x() + band.width() * fx, band.y() + band.height() * fy) * shown.devicePixelRatio()).toPoint());
        };
        const QColor left = at(0.05, 0.5), right = at(0.95, 0.5), high = at(0.5, 0.1), low = at(0.5, 0.9);
        QVERIFY2(left.red() < 40 && right.red() > 215, qPrintable(left.name() + u' ' + right.name()));
        QVERIFY2(low.green() - high.green() > 50, qPrintable(high.name() + u' ' + low.name()));
        for (const QColor& c : {left, right, high, low})
            QVERIFY2(qAbs(c.blue() - 160) <= 12, qPrintable(c.name()));

        // Opening the Markdown notice renders its emphasis as bold, without the asterisks.
        clickItem(window, inside(first, u"noticeHeader"_s));
        QTRY_VERIFY(inside(first, u"noticeBody"_s));
        QQuickItem* body = inside(first, u"noticeBody"_s);
        const QString rendered = body->property("text").toString();
        QVERIFY(rendered.contains(u"font-weight:700"_s) || rendered.contains(u"font-weight:600"_s));
        QVERIFY(!rendered.contains(u"**"_s));
        QTRY_VERIFY(body->height() > 0 && body->width() <= first->width());
        shot(u"notice-markdown-800"_s);

        // The HTML notice's link goes to the one link opener.
        QQuickItem* second = cardWithText(u"noticeCard"_s, u"Node maintenance"_s);
        clickItem(window, inside(second, u"noticeHeader"_s));
        QTRY_VERIFY(inside(second, u"noticeBody"_s));
        QQuickItem* html = inside(second, u"noticeBody"_s);
        QPointF linkAt;
        for (qreal y = 2; y < html->height() && linkAt.isNull(); y += 4)
            for (qreal x = 2; x < html->width() && linkAt.isNull(); x += 4) {
                QString link;
                QMetaObject::invokeMethod(html, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x), Q_ARG(qreal, y));
                if (!link.isEmpty())
                    linkAt = QPointF(x, y);
            }
        QVERIFY2(!linkAt.isNull(), "no link drawn in the HTML notice");
        QTest::mouseClick(window, Qt::LeftButton, {}, html->mapToScene(linkAt).toPoint());
        QTRY_COMPARE(urls.opened.size(), 1);
        QCOMPARE(urls.opened.first().toString(), panel->base() + u"/"_s);

        // A refresh after two seconds loads again and closes the cards; one within two seconds of
        // it sends nothing and says so.
        QVERIFY(pressGuardLifted(fetchedAt));
        const auto before = panel->requestsTo("/api/v1/user/notice/fetch").size();
        clickItem(window, item(u"refreshAction"_s));
        QTRY_COMPARE_WITH_TIMEOUT(panel->requestsTo("/api/v1/user/notice/fetch").size(), before + 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isRefreshing() && item(u"refreshAction"_s), kWait);
        QTRY_VERIFY(!inside(first, u"noticeBody"_s));
        clickItem(window, item(u"refreshAction"_s));
        QTRY_VERIFY2(shows(appLocalizations().noRefresh()), qPrintable(shownTexts(window->contentItem()).join(u" | "_s)));
        QCOMPARE(SnackBarMessenger::instance()->text(), appLocalizations().noRefresh());
        QCOMPARE(panel->requestsTo("/api/v1/user/notice/fetch").size(), before + 1);
        SnackBarMessenger::instance()->clear();
    }

    void noticeDialog_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("400") << 400;
        QTest::newRow("800") << 800;
        QTest::newRow("1200") << 1200;
    }
    void noticeDialog()
    {
        QFETCH(int, width);
        resize(width);
        QQmlComponent component(engine.get(), QUrl(u"qrc:/qt/qml/Orvane/Screens/Panel/NoticeDialog.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QString longText;
        for (int i = 0; i < 60; ++i)
            longText += u"## 第 %1 节\n\n维护说明，**重要**。\n\n"_s.arg(i);
        PendingResult* pending = Dialogs::instance()->showCommonDialog(&component, {{u"title"_s, u"Node maintenance"_s}, {u"content"_s, longText}});
        QTRY_VERIFY(item(u"noticeDialog"_s));
        QQuickItem* dialog = item(u"noticeDialog"_s);
        QTRY_VERIFY(dialog->height() > 0);
        QVERIFY(dialog->width() <= width * 0.8 + 0.5);
        QVERIFY(dialog->width() <= 800);
        QVERIFY(dialog->height() <= window->height() * 0.8 + 0.5);
        QVERIFY(inside(dialog, u"noticeDialogTitle"_s));
        // The close button sits inside the dialog, 16 from its right and bottom edges.
        QQuickItem* close = inside(dialog, u"noticeDialogClose"_s);
        const QRectF closeBox = close->mapRectToItem(dialog, QRectF(0, 0, close->width(), close->height()));
        QCOMPARE(closeBox.right(), dialog->width() - 16);
        QCOMPARE(closeBox.bottom(), dialog->height() - 16);
        // Raised: its shadow lies beneath it and shows below its lower edge.
        QQuickItem* shadow = inside(dialog, u"noticeDialogShadow"_s);
        QVERIFY(shadow && shadow->z() < 0);
        QVERIFY(shadow->mapRectToItem(dialog, shadow->boundingRect()).bottom() > dialog->height());
        // Shown once it has faded in.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->parentItem()->opacity(), 1.0, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->parentItem()->scale(), 1.0, kWait);
        shot(u"notice-dialog-%1"_s.arg(width));
        clickItem(window, close);
        QTRY_VERIFY(pending->done());
        QTRY_VERIFY(!item(u"noticeDialog"_s));
    }

    void ticketList()
    {
        QQuickItem* page = open(u"/tickets"_s, u"ticketListPage"_s);
        QVERIFY(page);
        QTRY_COMPARE(cards(u"ticketCard"_s).size(), 2);
        // Bands by priority; the open ticket has its close button, the answered one its pill.
        QQuickItem* open0 = cardWithText(u"ticketCard"_s, u"Cannot connect to a node"_s);
        QQuickItem* done = cardWithText(u"ticketCard"_s, u"Invoice request"_s);
        QVERIFY(open0 && done);
        QVERIFY(shownTexts(open0).contains(appLocalizations().priority() + u"：中"_s));
        QVERIFY(shownTexts(done).contains(appLocalizations().priority() + u"：低"_s));
        QVERIFY(inside(open0, u"closeTicketButton"_s) && !inside(open0, u"statusPill"_s));
        QVERIFY(inside(done, u"statusPill"_s) && !inside(done, u"closeTicketButton"_s));
        QVERIFY(shownTexts(done).contains(u"已处理"_s));
        const QColor secondary = inside(open0, u"levelBand"_s)->property("color").value<QColor>();
        const QColor primary = inside(done, u"levelBand"_s)->property("color").value<QColor>();
        QVERIFY(secondary != primary);
        // The subject never runs under the close button.
        QQuickItem* subject = inside(open0, u"ticketSubject"_s);
        QQuickItem* closeButton = inside(open0, u"closeTicketButton"_s);
        QVERIFY(subject->mapToScene({subject->width(), 0}).x() <= closeButton->mapToScene({}).x());

        // Create: the form checks its fields, then sends them and the list is fetched again.
        clickItem(window, item(u"createTicketAction"_s));
        QTRY_VERIFY(item(u"createTicketDialog"_s));
        const qint64 createdAt = QDateTime::currentMSecsSinceEpoch(); // the form opens through the guard
        clickItem(window, item(u"createButton"_s));
        QTRY_VERIFY(shows(appLocalizations().pleaseInputTicketTitle()));
        QVERIFY(shows(appLocalizations().pleaseInputTicketContent()));
        QVERIFY(panel->requestsTo("/api/v1/user/ticket/save").empty());
        clickItem(window, inside(item(u"ticketTitleField"_s), u"fieldInput"_s));
        orvtest::typeText(window, u"  Cannot pay  "_s);
        clickItem(window, item(u"ticketPriorityField"_s));
        QQuickItem* high = nullptr;
        QTRY_VERIFY((high = visibleItem(window, u"dropDownEntry"_s,
                                        [](QQuickItem* e) { return e->property("index").toInt() == 2; })));
        clickItem(window, high);
        clickItem(window, inside(item(u"ticketContentField"_s), u"fieldArea"_s));
        orvtest::typeText(window, u"The checkout page fails."_s);
        const auto fetchesBefore = panel->requestsTo("/api/v1/user/ticket/fetch").size();
        shot(u"ticket-create-form-800"_s);
        clickItem(window, item(u"createButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->requestsTo("/api/v1/user/ticket/save").empty(), kWait);
        QTRY_VERIFY2_WITH_TIMEOUT(shows(appLocalizations().ticketCreatedSuccessfully()),
                                  qPrintable(shownTexts(window->contentItem()).join(u" | "_s)), kWait);
        const Json saves = panel->requestsTo("/api/v1/user/ticket/save");
        QCOMPARE(saves.size(), std::size_t(1));
        const QString body = QString::fromStdString(saves[0]["body"].get<std::string>());
        QVERIFY2(body.contains(u"subject=Cannot"_s) && body.contains(u"level=2"_s) && body.contains(u"message=The"_s), qPrintable(body));
        QVERIFY(!body.contains(u"subject=+"_s) && !body.contains(u"%20%20"_s));
        QCOMPARE(panel->requestsTo("/api/v1/user/ticket/fetch").size(), fetchesBefore + 1);
        QTRY_COMPARE(cards(u"ticketCard"_s).size(), 3);
        QQuickItem* created = cardWithText(u"ticketCard"_s, u"Cannot pay"_s);
        QVERIFY(created);
        QVERIFY(shownTexts(created).contains(appLocalizations().priority() + u"：高"_s));
        shot(u"ticket-list-800"_s);

        // Close, after the shared guard's two seconds: confirmed in a dialog, then the pill.
        QVERIFY(pressGuardLifted(createdAt));
        open0 = cardWithText(u"ticketCard"_s, u"Cannot connect to a node"_s);
        clickItem(window, inside(open0, u"closeTicketButton"_s));
        QTRY_VERIFY(item(u"confirmButton"_s));
        QCOMPARE(item(u"messageText"_s)->property("text").toString(), appLocalizations().confirmCloseTicket());
        clickItem(window, item(u"confirmButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(shows(appLocalizations().ticketClosed()), kWait);
        QCOMPARE(panel->requestsTo("/api/v1/user/ticket/close").size(), std::size_t(1));
        open0 = cardWithText(u"ticketCard"_s, u"Cannot connect to a node"_s);
        QTRY_VERIFY(inside(open0, u"statusPill"_s));
        QVERIFY(shownTexts(open0).contains(u"已关闭"_s));
    }

    void ticketThread()
    {
        // An id beyond 32 bits travels from the list through the page to the panel unchanged.
        const qint64 id = addTicket(*panel, {{"id", 5'000'000'001LL}, {"subject", "Thread"}, {"level", 2},
                                            {"messages", {{{"is_me", true}, {"message", "My node is slow"}},
                                                          {{"is_me", false}, {"message", "Please update the subscription"}}}}});
        QCOMPARE(id, 5'000'000'001LL);
        QVERIFY(open(u"/tickets"_s, u"ticketListPage"_s));
        QTRY_VERIFY(cardWithText(u"ticketCard"_s, u"Thread"_s));
        clickItem(window, cardWithText(u"ticketCard"_s, u"Thread"_s));
        QTRY_VERIFY_WITH_TIMEOUT(top() && top()->objectName() == u"ticketDetailPage"_s, kWait);
        settle();
        auto* vm = top()->property("model").value<TicketDetailViewModel*>();
        QCOMPARE(vm->ticketId(), id);
        QTRY_VERIFY_WITH_TIMEOUT(vm->hasTicket(), kWait);
        QTRY_COMPARE(cards(u"messageBubble"_s).size(), 2);
        // Own messages on the end side, staff on the start side.
        QQuickItem* list = item(u"messageList"_s);
        auto bubbleOf = [&](const QString& text) { return cardWithText(u"messageBubble"_s, text); };
        QQuickItem* mine = bubbleOf(u"My node is slow"_s);
        QQuickItem* staff = bubbleOf(u"Please update the subscription"_s);
        const qreal listRight = list->mapToScene({list->width(), 0}).x();
        const qreal listLeft = list->mapToScene({}).x();
        QVERIFY(listRight - mine->mapToScene({mine->width(), 0}).x() < 40);
        QVERIFY(staff->mapToScene({}).x() - listLeft < 40);
        QVERIFY(mine->mapToScene({}).x() > staff->mapToScene({}).x());
        QVERIFY(item(u"replyBar"_s) && item(u"closeTicketAction"_s));
        QVERIFY(shows(u"高"_s) || shows(appLocalizations().priority() + u"：高"_s));
        shot(u"ticket-detail-800"_s);
        // The send label stands in the middle of its button.
        {
            QQuickItem* send = item(u"sendButton"_s);
            QQuickItem* label = send->property("contentItem").value<QQuickItem*>()->childItems().value(0);
            QVERIFY(label);
            const qreal middle = send->mapToScene({send->width() / 2, 0}).x();
            QVERIFY(qAbs(label->mapToScene({label->width() / 2, 0}).x() - middle) <= 1);
        }

        // A reply goes out and the thread is loaded again with it.
        clickItem(window, inside(item(u"replyField"_s), u"fieldInput"_s));
        orvtest::typeText(window, u"Still slow"_s);
        QCOMPARE(vm->replyText(), u"Still slow"_s);
        clickItem(window, item(u"sendButton"_s));
        QTRY_COMPARE_WITH_TIMEOUT(panel->requestsTo("/api/v1/user/ticket/reply").size(), std::size_t(1), kWait);
        const qint64 repliedAt = QDateTime::currentMSecsSinceEpoch();
        QTRY_VERIFY_WITH_TIMEOUT(vm->hasTicket() && !vm->isLoading() && !vm->isSubmitting(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(bubbleOf(u"Still slow"_s), kWait);
        QCOMPARE(vm->replyText(), QString());
        QTRY_COMPARE(cards(u"messageBubble"_s).size(), 4);

        // A reply the panel answers with false keeps its text and says it failed.
        QVERIFY(pressGuardLifted(repliedAt));
        panel->fault({{"path", "/api/v1/user/ticket/reply"}, {"status", 200}, {"body", "{\"data\":false}"}, {"times", 1}});
        clickItem(window, inside(item(u"replyField"_s), u"fieldInput"_s));
        orvtest::typeText(window, u"Lost?"_s);
        QTest::keyClick(window, Qt::Key_Return); // the keyboard's send action
        QTRY_VERIFY_WITH_TIMEOUT(shows(appLocalizations().replyFailed()), kWait);
        const qint64 refusedAt = QDateTime::currentMSecsSinceEpoch(); // the panel has had the reply
        QCOMPARE(vm->replyText(), u"Lost?"_s);
        QCOMPARE(inside(item(u"replyField"_s), u"fieldInput"_s)->property("text").toString(), u"Lost?"_s);
        QCOMPARE(cards(u"messageBubble"_s).size(), 4);

        // Closing pops back to the list, which shows the closed pill.
        QVERIFY(pressGuardLifted(refusedAt));
        clickItem(window, item(u"closeTicketAction"_s));
        QTRY_VERIFY_WITH_TIMEOUT(top() && top()->objectName() == u"ticketListPage"_s, kWait);
        settle();
        QTRY_VERIFY_WITH_TIMEOUT(shows(appLocalizations().ticketClosed()), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(inside(cardWithText(u"ticketCard"_s, u"Thread"_s), u"statusPill"_s), kWait);
        QVERIFY(shownTexts(cardWithText(u"ticketCard"_s, u"Thread"_s)).contains(u"已关闭"_s));
    }

    void longThreadIsLazy()
    {
        TicketDetailViewModel* vm = openLongThread(1000);
        QVERIFY(vm);
        QQuickItem* list = item(u"messageList"_s);
        QTRY_COMPARE(list->property("count").toInt(), 1000);
        const int built = int(quickItems(window, u"messageBubble"_s).size());
        QVERIFY2(built > 0 && built < 100, qPrintable(QString::number(built)));
    }

    // A long thread opens at its newest message, and the user's own reply comes into view.
    void longThreadOpensAtItsNewest()
    {
        TicketDetailViewModel* vm = openLongThread(300);
        QVERIFY(vm);
        QQuickItem* list = item(u"messageList"_s);
        // Wholly inside the list's view.
        auto inView = [&](const QString& text) {
            QQuickItem* bubble = cardWithText(u"messageBubble"_s, text);
            if (!bubble)
                return false;
            const QRectF view = list->mapRectToScene(list->boundingRect());
            const QRectF area = bubble->mapRectToScene(bubble->boundingRect());
            return view.contains(area);
        };
        QTRY_VERIFY_WITH_TIMEOUT(inView(u"Support reply 300"_s), kWait);
        QVERIFY(!inView(u"User message 1"_s));

        clickItem(window, inside(item(u"replyField"_s), u"fieldInput"_s));
        orvtest::typeText(window, u"My newest words"_s);
        clickItem(window, item(u"sendButton"_s));
        // The panel may answer at once; the reply is in view either way.
        QTRY_VERIFY_WITH_TIMEOUT(vm->messages()->count() > 300 && !vm->isLoading(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(inView(u"My newest words"_s), kWait);
    }

    void screenshots_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("400") << 400;
        QTest::newRow("800") << 800;
        QTest::newRow("1200") << 1200;
    }
    void screenshots()
    {
        QFETCH(int, width);
        resize(width);
        addTicket(*panel, {{"subject", "A rather long subject that has to wrap on a narrow window"}, {"level", 2},
                           {"messages", {{{"is_me", true}, {"message", "Hello"}}, {{"is_me", false}, {"message", "Hi, how can we help?"}}}}});
        QVERIFY(open(u"/tickets"_s, u"ticketListPage"_s));
        QTRY_COMPARE(cards(u"ticketCard"_s).size(), 3);
        (void)orvtest::windowQuiet(window); // the cards have laid out
        // Nothing of a card is cut at the window's edge.
        for (QQuickItem* card : cards(u"ticketCard"_s))
            QVERIFY(card->mapToScene({card->width(), 0}).x() <= width);
        shot(u"ticket-list-%1"_s.arg(width));
        // A screen reader finds a name for every control of each page.
        QStringList unnamed = orvtest::unnamedControls(window);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
        QVERIFY(open(u"/ticket_detail"_s, u"ticketDetailPage"_s, QVariant(qint64(1))));
        (void)orvtest::windowQuiet(window);
        shot(u"ticket-detail-%1"_s.arg(width));
        unnamed = orvtest::unnamedControls(window);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
        backToFirst();
        QQmlComponent notices(engine.get(), QUrl(u"qrc:/qt/qml/Orvane/Screens/Panel/NoticePage.qml"_s));
        QMetaObject::invokeMethod(navigator(), "pushPage", Q_ARG(QQmlComponent*, &notices), Q_ARG(QVariant, QVariantMap()));
        QTRY_VERIFY_WITH_TIMEOUT(top() && top()->objectName() == u"noticePage"_s, kWait);
        auto* vm = top()->property("model").value<NoticePageModel*>();
        QTRY_VERIFY_WITH_TIMEOUT(!vm->isLoading(), kWait);
        settle();
        vm->toggleExpanded(1);
        (void)orvtest::windowQuiet(window); // the card has opened
        shot(u"notice-centre-%1"_s.arg(width));
        unnamed = orvtest::unnamedControls(window);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", "_s)));
    }
};

QTEST_MAIN(TstSupportWindow)
#include "tst_SupportWindow.moc"
