// The live views in a real window under a flood: 5,000 open connections answered every second
// (decoded from the core's reply text on a worker, as the client does), 2,000 request events
// and 2,000 log lines a second into the state containers. Each page is shown in its own
// scaffold; the figures are the UI-thread time per connections refresh, the view updates per
// second of the requests and logs pages, and the frame times while each list is scrolled
// through, with the flood going on. Run under a display (xvfb-run); prints its figures.
#include "screens/client/ClientContext.h"
#include "screens/client/live/ConnectionsModel.h"
#include "screens/client/live/LiveFeed.h"
#include "screens/client/live/LivePorts.h"

#include "app/GlobalState.h"
#include "app/Providers.h"
#include "app/Selectors.h"
#include "bridge/ClashCore.h"
#include "l10n/AppLocalizations.h"
#include "l10n/LocaleId.h"
#include "widgets/EngineContext.h"
#include "widgets/KitEnvironment.h"
#include "widgets/Theme.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QtConcurrent>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {

QString connectionJson(int n, qint64 startMs)
{
    const QString start = QDateTime::fromMSecsSinceEpoch(startMs).toString(Qt::ISODateWithMs);
    return uR"({"id":"c%1","upload":%2,"download":%3,"start":"%4","metadata":{"uid":0,"network":"tcp","sourceIP":"127.0.0.1","sourcePort":"%5","destinationIP":"10.0.%6.%7","destinationPort":"443","host":"host%1.example.org","process":"%8","remoteDestination":""},"chains":["%9","Node select"]})"_s
        .arg(n)
        .arg(n * 10)
        .arg(n * 100)
        .arg(start)
        .arg(20000 + n % 40000)
        .arg(n / 250)
        .arg(n % 250)
        .arg(n % 7 == 0 ? u"curl"_s : QString())
        .arg(n % 3 == 0 ? u"Demo Japan 01"_s : u"Demo Hong Kong 01"_s);
}

// The core's answer: 5,000 connections, of which 100 are replaced each second.
struct FloodPorts final : LivePorts {
    int round = 0;
    QCoro::Task<std::optional<QList<Connection>>> getConnections() override
    {
        const int first = round * 100;
        ++round;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QFuture<QList<Connection>> decoding = QtConcurrent::run([first, now] {
            QStringList items;
            items.reserve(5000);
            for (int i = 0; i < 5000; ++i)
                items << connectionJson(first + i, now - 60000 + i);
            return ClashCore::decodeConnections(u"{\"connections\":["_s + items.join(u',') + u"]}"_s);
        });
        co_return co_await decoding;
    }
    void closeConnection(const QString&) override {}
    void closeConnections() override {}
    QCoro::Task<bool> exportLogs() override { co_return false; }
};

// Frame times of a window: from the update request to the swapped frame (basic render loop).
class FrameClock : public QObject {
public:
    explicit FrameClock(QQuickWindow& window) : m_window(window)
    {
        window.installEventFilter(this);
        connect(&window, &QQuickWindow::frameSwapped, this, [this] {
            if (m_started) {
                frames << m_clock.nsecsElapsed() / 1e6;
                m_started = false;
            }
        }, Qt::DirectConnection);
    }
    QList<double> frames;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::UpdateRequest && !m_started) {
            m_clock.start();
            m_started = true;
        }
        return false;
    }

private:
    QQuickWindow& m_window;
    QElapsedTimer m_clock;
    bool m_started = false;
};

struct Stats {
    double mean = 0, p95 = 0, max = 0;
    qsizetype count = 0, over16 = 0;
};
Stats stats(QList<double> v)
{
    Stats s;
    s.count = v.size();
    if (v.isEmpty())
        return s;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) {
        sum += x;
        s.over16 += x > 16 ? 1 : 0;
    }
    s.mean = sum / double(v.size());
    // Nearest rank: the smallest value that at least 95 % of the values do not exceed (with a
    // handful of refreshes, the largest of them).
    s.p95 = v[qsizetype(std::ceil(double(v.size()) * 0.95)) - 1];
    s.max = v.last();
    return s;
}

void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    // --shots <folder>: also saves a picture of each page at the three widths.
    const QStringList args = app.arguments();
    const qsizetype shotsAt = args.indexOf(u"--shots"_s);
    const QString shots = shotsAt > 0 && shotsAt + 1 < args.size() ? args.at(shotsAt + 1) : QString();
    AppLocalizations::load(*LocaleId::fromTag(u"en"_s));
    Theme::instance()->setAnimated(false);
    KitEnvironment::instance()->setViewWidth(1200);

    GlobalState global;
    StateProviders providers{global};
    Selectors selectors{providers};
    QtTimerSource timers;
    const ClientContext client{.providers = &providers, .selectors = &selectors, .timers = &timers};
    FloodPorts ports;
    Throttler throttle(timers);
    const LiveContext live{.ports = &ports, .timers = &timers, .throttler = &throttle};

    // 2,000 requests and 2,000 log lines a second, in steps of 10 ms.
    int serial = 0;
    QTimer flood;
    flood.setTimerType(Qt::PreciseTimer);
    QObject::connect(&flood, &QTimer::timeout, [&] {
        for (int i = 0; i < 20; ++i, ++serial) {
            Connection c;
            c.id = u"r%1"_s.arg(serial);
            c.start = QDateTime::currentDateTime();
            c.metadata.network = u"tcp"_s;
            c.metadata.host = u"request%1.example.org"_s.arg(serial);
            c.metadata.destinationIP = u"10.1.%1.%2"_s.arg((serial / 250) % 250).arg(serial % 250);
            c.metadata.destinationPort = u"443"_s;
            c.chains = {u"Demo Japan 01"_s, u"Node select"_s};
            providers.requests.addRequest(c);
            Log log;
            log.logLevel = serial % 5 == 0 ? LogLevel::warning : LogLevel::info;
            log.payload = u"[TCP] 127.0.0.1:%1 --> request%2.example.org:443 match Match using Node select[Demo Japan 01]"_s
                              .arg(20000 + serial % 40000)
                              .arg(serial);
            providers.logs.addLog(log);
        }
    });

    std::printf("live views under a flood (5,000 connections/s refresh, 2,000 requests/s, 2,000 log lines/s)\n");
    for (const QString& page : {u"ConnectionsFragment"_s, u"RequestsFragment"_s, u"LogsFragment"_s}) {
        const QByteArray qml = "import QtQuick\nimport Orvane.Widgets\nimport Orvane.Screens.Client\n"
                               "CommonScaffold { title: \"bench\"\n " + page.toUtf8() + " { objectName: \"page\"; anchors.fill: parent } }\n";
        QQuickView view;
        view.engine()->addImportPath(u"qrc:/qt/qml"_s);
        engine::provide(*view.engine(), live);
        engine::provide(*view.engine(), client);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1200, 800);
        FrameClock clock(view);
        QQmlComponent component(view.engine());
        component.setData(qml, QUrl(u"qrc:/bench-live.qml"_s));
        auto* root = qobject_cast<QQuickItem*>(component.create());
        if (!root) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        view.setContent(QUrl(), &component, root); // the view owns the root from here
        view.show();
        flood.start(10);
        QQuickItem* pageItem = findItem(view.rootObject(), u"page"_s);
        QObject* model = pageItem->property("model").value<QObject*>();

        // Following the flood.
        wait(1500);
        if (!shots.isEmpty()) {
            for (int width : {400, 800, 1200}) {
                KitEnvironment::instance()->setViewWidth(width);
                view.resize(width, 800);
                wait(600);
                view.grabWindow().save(shots + u"/%1-%2.png"_s.arg(page).arg(width));
            }
            KitEnvironment::instance()->setViewWidth(1200);
            view.resize(1200, 800);
            wait(300);
        }
        clock.frames.clear();
        QList<double> refreshes;
        QList<double> refreshesCpu;
        qint64 lastSeen = -1;
        const int updatesBefore = model->property("updateCount").toInt();
        const int rounds = model->property("requestCount").toInt();
        QElapsedTimer span;
        span.start();
        while (span.elapsed() < 6000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (auto* connections = qobject_cast<ConnectionsModel*>(model)) {
                const qint64 ns = connections->lastRefreshNs();
                if (connections->requestCount() != lastSeen && ns > 0) {
                    if (lastSeen >= 0) {
                        refreshes << double(ns) / 1e6;
                        refreshesCpu << double(connections->lastRefreshCpuNs()) / 1e6;
                    }
                    lastSeen = connections->requestCount();
                }
            }
        }
        const double seconds = double(span.elapsed()) / 1000.0;
        // Counted over the same span as the seconds (the scrolling below goes on updating).
        const int updates = model->property("updateCount").toInt() - updatesBefore;
        const int refreshCount = model->property("requestCount").toInt() - rounds;
        const Stats following = stats(clock.frames);

        // Scrolling through, 40 pixels a frame, with the flood going on.
        const QString listName = page == u"ConnectionsFragment"_s ? u"connectionsList"_s
                               : page == u"RequestsFragment"_s   ? u"requestsList"_s
                                                                 : u"logsList"_s;
        QQuickItem* list = findItem(view.rootObject(), listName);
        clock.frames.clear();
        if (list) {
            for (int step = 0; step < 240; ++step) {
                const double y = list->property("contentY").toDouble();
                const double origin = list->property("originY").toDouble();
                const double max = origin + list->property("contentHeight").toDouble() - list->height();
                double next = page == u"ConnectionsFragment"_s ? y + 40 : y - 40;
                if (next > max || next < origin)
                    next = page == u"ConnectionsFragment"_s ? origin : max;
                list->setProperty("contentY", next);
                const qsizetype before = clock.frames.size();
                view.update();
                QElapsedTimer guard;
                guard.start();
                while (clock.frames.size() == before && guard.elapsed() < 200)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            }
        }
        const Stats scrolling = stats(clock.frames);
        flood.stop();

        std::printf("\n%s\n", qPrintable(page));
        if (page == u"ConnectionsFragment"_s) {
            const Stats r = stats(refreshes);
            std::printf("  refreshes: %lld in %.1f s; UI-thread time per refresh at 5,000 rows: mean %.2f ms (goal: under 3 ms), p95 %.2f ms, max %.2f ms\n",
                        qlonglong(refreshCount), seconds, r.mean, r.p95, r.max);
            // Wall time also counts the time the UI thread waited for a core (two cores, shared
            // with the render threads and the decoding worker); processor time does not.
            const Stats c = stats(refreshesCpu);
            std::printf("  UI-thread processor time per refresh: mean %.2f ms, p95 %.2f ms, max %.2f ms\n", c.mean, c.p95,
                        c.max);
        } else {
            // The page copies the incoming list into its view at most once per 300 ms.
            std::printf("  view updates: %d in %.1f s = %.2f per second (goal: at most 3.33)\n", updates, seconds,
                        updates / seconds);
        }
        std::printf("  frames while following: %lld, mean %.2f ms, p95 %.2f ms, longest %.2f ms, over 16 ms: %lld\n",
                    qlonglong(following.count), following.mean, following.p95, following.max, qlonglong(following.over16));
        std::printf("  frames while scrolling: %lld, mean %.2f ms, p95 %.2f ms, longest %.2f ms, over 16 ms: %lld\n",
                    qlonglong(scrolling.count), scrolling.mean, scrolling.p95, scrolling.max, qlonglong(scrolling.over16));
        std::fflush(stdout);
        view.hide();
        wait(300);
    }
    return 0;
}
