// The client's memory with the largest group list: the whole client, signed in to the demo panel
// whose subscription is 1,000 proxies in 240 groups that each take them all, has its core's
// groups read 20 times over. Its resident memory holds steady (the settled readings at the end
// within 10 % of those at the start: the lowest of the last three refreshes against the lowest
// of the first three) and stays under 200 MB.
#include "support/DemoClientClass.h"
#include "support/LargeGroupList.h"
#include "support/TestTime.h"
#include "support/WholeClient.h"
#include "system/TaskWait.h"

#include "app/AppController.h"
#include "app/Providers.h"
#include "shell/Composition.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <exception>

using namespace Qt::StringLiterals;
using namespace orv;

namespace {
const auto kWait = orv::test::scaledLimit(120000); // generous bounds for a loaded machine; never a timing check
} // namespace

class tst_GroupMemory : public QObject, public orvtest::DemoClientClass {
    Q_OBJECT

public:
    bool prepare()
    {
        if (!startToolsAndPanel() || !orvtest::prepareEnglishWalk(home, panel->base()))
            return false;
        panel->fault({{"path", "/api/v1/client/subscribe"}, {"status", 200}, {"content_type", "text/yaml"},
                      {"body", orvtest::largeGroupProfile().toStdString()}});
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(composition);
        QQuickWindow* window = orvtest::shownRootWindow(*composition, orvtest::coreConnected(*composition), kWait);
        QVERIFY(window);
        const QString failed = orvtest::signInToHome(window, kWait);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(QTest::qWaitFor([] { return stateProviders().groups.state().size() == 241; }, kWait));
    }

    void refreshesHoldTheMemorySteady()
    {
        AppController& controller = *composition->controller();
        QList<double> readings;
        for (int refresh = 1; refresh <= 20; ++refresh) {
            orvtest::wait(controller.updateGroups());
            readings << orvtest::residentMiB();
        }
        QCOMPARE(stateProviders().groups.state().size(), 241);
        const double start = *std::min_element(readings.begin(), readings.begin() + 3);
        const double end = *std::min_element(readings.end() - 3, readings.end());
        const QString figures = u"resident MiB after each refresh: "_s
            + [&] {
                  QStringList out;
                  for (double r : readings)
                      out << QString::number(r, 'f', 1);
                  return out.join(u", "_s);
              }();
        QVERIFY2(end <= start * 1.10, qPrintable(figures));
        QVERIFY2(end < 200, qPrintable(figures));
    }
};

int main(int argc, char** argv)
{
    try {
        QApplication app(argc, argv);
        tst_GroupMemory test;
        return orvtest::runClassInWholeClient(test, argc, argv, "the demo panel or the test's home could not be set up");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

#include "tst_GroupMemory.moc"
