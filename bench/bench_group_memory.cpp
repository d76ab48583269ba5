// The client's resident memory with a large proxy-group list, beside a small one's: the whole
// client in a process of its own signs in to the demo panel, whose subscription is either the
// large profile (1,000 proxies in 240 groups that each take every proxy, `include-all`) or the
// panel's own small one, and the groups are then refreshed from the core 20 times. Each profile
// runs in a child process of its own (memory is never shared between the two); the figures are
// the resident memory on the dashboard, after the first refresh and after the 20th, and the
// ratios. Run under a display (xvfb-run).
//
//   bench_group_memory            both profiles, a child each
//   bench_group_memory large|small one profile in this process (what a child runs)

#include "app/AppController.h"
#include "app/Providers.h"
#include "services/PanelTestSupport.h"
#include "support/ClientHome.h"
#include "support/LargeGroupList.h"
#include "support/WholeClient.h"
#include "system/TaskWait.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <exception>

using namespace orv;
using namespace Qt::StringLiterals;

namespace {

int runOne(const QString& which)
{
    orvtest::ClientHome home;
    orv::test::DemoPanelProcess panel;
    if (!home.isValid() || panel.port() <= 0 || !orvtest::prepareEnglishWalk(home, panel.base())) {
        std::printf("the demo panel or the client's home could not be set up\n");
        return 1;
    }
    if (which == u"large")
        panel.fault({{"path", "/api/v1/client/subscribe"}, {"status", 200}, {"content_type", "text/yaml"},
                     {"body", orvtest::largeGroupProfile().toStdString()}});
    const auto kWait = orv::test::scaledLimit(120000);
    double dashboard = 0, first = 0, last = 0;
    qsizetype groups = 0;
    bool walked = false;
    orvtest::WholeClient client(home);
    orvtest::runWalk(client, [&](Composition& composition) {
        QQuickWindow* window = orvtest::shownRootWindow(composition, orvtest::coreConnected(composition), kWait);
        if (!window)
            return;
        if (const QString failed = orvtest::signInToHome(window, kWait); !failed.isEmpty()) {
            std::printf("%s: %s\n", qPrintable(which), qPrintable(failed));
            return;
        }
        StateProviders& state = stateProviders();
        if (!QTest::qWaitFor([&] { return !state.groups.state().isEmpty(); }, kWait))
            return;
        QTest::qWait(500); // the dashboard's first frames drawn; nothing to wait for
        dashboard = orvtest::residentMiB();
        AppController& controller = *composition.controller();
        for (int refresh = 1; refresh <= 20; ++refresh) {
            orvtest::wait(controller.updateGroups());
            if (refresh == 1)
                first = orvtest::residentMiB();
        }
        last = orvtest::residentMiB();
        groups = state.groups.state().size();
        walked = true;
    });
    if (!walked) {
        std::printf("%s: the walk did not get to its end\n", qPrintable(which));
        return 1;
    }
    std::printf("%s %.1f %.1f %.1f %lld\n", qPrintable(which), dashboard, first, last, (long long)groups);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        QApplication app(argc, argv);
        const QStringList arguments = app.arguments();
        if (arguments.size() > 1)
            return runOne(arguments.at(1));
        struct Figures {
            double dashboard = 0, first = 0, last = 0;
            int groups = 0;
        };
        QMap<QString, Figures> figures;
        for (const QString& which : {u"small"_s, u"large"_s}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(app.applicationFilePath(), {which});
            child.waitForFinished(-1);
            const QString out = QString::fromUtf8(child.readAllStandardOutput());
            const QRegularExpression line(u"^"_s + which + u" ([0-9.]+) ([0-9.]+) ([0-9.]+) ([0-9]+)$"_s,
                                          QRegularExpression::MultilineOption);
            const auto match = line.match(out);
            if (!match.hasMatch()) {
                std::printf("%s profile: no figures (%s)\n", qPrintable(which), qPrintable(out.trimmed()));
                return 1;
            }
            figures[which] = {match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3).toDouble(),
                              match.captured(4).toInt()};
        }
        std::printf("resident memory of the client, MiB     dashboard  1st refresh  20th refresh  20th/1st\n");
        for (const QString& which : {u"small"_s, u"large"_s}) {
            const Figures& f = figures[which];
            std::printf("%-5s profile (%3d groups)            %9.1f  %11.1f  %12.1f  %8.3f\n", qPrintable(which), f.groups,
                        f.dashboard, f.first, f.last, f.first > 0 ? f.last / f.first : 0.0);
        }
        std::printf("large/small after 20 refreshes: %.2f (goals: 20th/1st within 1.10, large under 200 MiB)\n",
                    figures[u"small"_s].last > 0 ? figures[u"large"_s].last / figures[u"small"_s].last : 0.0);
        return 0;
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
}
