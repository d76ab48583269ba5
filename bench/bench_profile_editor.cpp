// The profile text editor with a 5 MB profile: the time from opening the page to its first
// shown frame (text laid out and coloured), and the time of one typed key until the next frame.
// Run under a display (tests/support/own-display bench_profile_editor [megabytes]); a smaller
// size shows how the cost grows.

#include "l10n/AppLocalizations.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A subscription-like profile of about `bytes`: proxies, groups and rules.
QString makeProfile(qsizetype bytes)
{
    QString text = QStringLiteral("mixed-port: 7890\nallow-lan: false\nmode: rule\nlog-level: info\nproxies:\n");
    int i = 0;
    while (text.size() < bytes * 6 / 10) {
        text += QStringLiteral("  - name: \"node-%1\"\n    type: ss\n    server: s%1.example.net\n    port: %2\n"
                               "    cipher: aes-128-gcm\n    password: \"p%1\" # the node's key\n    udp: true\n")
                    .arg(i)
                    .arg(10000 + i % 50000);
        ++i;
    }
    text += QStringLiteral("proxy-groups:\n  - name: Auto\n    type: url-test\n    proxies:\n");
    for (int n = 0; n < std::min(i, 2000); ++n)
        text += QStringLiteral("      - node-%1\n").arg(n);
    text += QStringLiteral("rules:\n");
    int r = 0;
    while (text.size() < bytes)
        text += QStringLiteral("  - DOMAIN-SUFFIX,site-%1.example.com,Auto\n").arg(r++);
    return text;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    orv::AppLocalizations::load(*orv::LocaleId::fromTag(QStringLiteral("en")));
    const double megabytes = argc > 1 ? std::max(0.01, std::atof(argv[1])) : 5.0;
    const QString content = makeProfile(qsizetype(megabytes * 1024 * 1024));
    std::printf("profile: %.2f MB, %lld lines\n", double(content.toUtf8().size()) / 1048576.0,
                qlonglong(content.count(QLatin1Char('\n'))));

    std::vector<double> opens;
    std::vector<double> keys;
    std::vector<double> idle;
    std::vector<double> handled;
    for (int round = 0; round < 3; ++round) {
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.resize(1000, 800);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) {
            std::printf("the window was never shown\n");
            return 1;
        }
        QQmlComponent component(view.engine());
        component.setData("import Orvane.Screens.Client\nEditorPage { title: \"bench\" }", QUrl());
        QElapsedTimer timer;
        timer.start();
        auto* page = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{QStringLiteral("content"), content}}));
        if (!page) {
            std::printf("the editor page did not load: %s\n", qPrintable(component.errorString()));
            return 1;
        }
        page->setParentItem(view.contentItem());
        page->setSize(QSizeF(1000, 800));
        bool swapped = false;
        auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        // The first frame after the page was made shows it.
        if (!QTest::qWaitFor([&] { return swapped; }, 60000)) {
            std::printf("the editor page never showed\n");
            return 1;
        }
        opens.push_back(double(timer.nsecsElapsed()) / 1e6);

        // Keys typed into the middle of the text; each until the next frame.
        auto* edit = page->findChild<QQuickItem*>(QStringLiteral("editorText"));
        if (!edit)
            return 1;
        edit->forceActiveFocus();
        edit->setProperty("cursorPosition", int(content.size() / 2));
        QTest::qWait(100);
        for (int k = 0; k < 40; ++k) {
            swapped = false;
            timer.restart();
            // Straight to the focused editor: the key's own handling is timed apart from the
            // window's event delivery, which may wait for a frame.
            const char letter = char('a' + k % 26);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (letter - 'a'), Qt::NoModifier, QString(QLatin1Char(letter)));
            QCoreApplication::sendEvent(edit, &press);
            handled.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!QTest::qWaitFor([&] { return swapped; }, 5000))
                std::printf("a key brought no frame within 5 s\n");
            keys.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        // The same wait for a frame in which nothing changed: what any frame of this window costs.
        for (int k = 0; k < 20; ++k) {
            swapped = false;
            timer.restart();
            view.update();
            if (QTest::qWaitFor([&] { return swapped; }, 5000))
                idle.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        QObject::disconnect(connection);
        delete page;
    }
    const double open = median(opens);
    const double key = median(keys);
    const auto verdict = [](double value, double goal) { return value < goal ? "met" : "NOT MET"; };
    std::printf("open to first frame: median %.0f ms (goal 1000 ms: ratio %.2f, %s)\n", open, open / 1000.0,
                verdict(open, 1000.0));
    std::printf("typed key to next frame: median %.2f ms, worst %.2f ms (goal 16.7 ms: ratio %.2f, %s)\n", key,
                *std::max_element(keys.begin(), keys.end()), key / 16.7, verdict(key, 16.7));
    // Under a software renderer a frame of this window alone can come near the goal; the key's
    // own handling (edit, colouring, caret) is what the editor adds before that frame.
    std::printf("a frame with no change, for reference: median %.2f ms; the key's own handling: median %.2f ms\n",
                median(idle), median(handled));
    return 0;
}
