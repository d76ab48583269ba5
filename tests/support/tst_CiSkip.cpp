// A skip for something missing: by hand it skips with its reason, under scripts/test (ORV_CI) it
// fails, whatever form the reason takes (a literal, a QString made at run time, a QByteArray).
// Each case runs this program again as a child that meets the skip, and reads how it ended.
#include "support/CiSkip.h"
#include "support/TestTime.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const char* const kChildMode = "ORV_CISKIP_CHILD";

// What the child meets: a missing tool named at run time, as the suites that look for their
// tools do.
class Child : public QObject {
    Q_OBJECT
private slots:
    void needsATool()
    {
        const QString form = qEnvironmentVariable(kChildMode);
        const QString tool = u"ss-server"_s;
        if (form == u"literal"_s)
            ORV_SKIP_OUTSIDE_CI("ss-server is not installed");
        if (form == u"text"_s)
            ORV_SKIP_OUTSIDE_CI(QStringLiteral("%1 is not installed").arg(tool));
        ORV_SKIP_OUTSIDE_CI(QByteArray("ss-server") + " is not installed");
    }
};

} // namespace

class tst_CiSkip : public QObject {
    Q_OBJECT
private slots:
    void skipsByHandFailsUnderCi_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("underCi");
        for (const QString& form : {u"literal"_s, u"text"_s, u"bytes"_s}) {
            QTest::addRow("%s by hand", qPrintable(form)) << form << false;
            QTest::addRow("%s under CI", qPrintable(form)) << form << true;
        }
    }
    void skipsByHandFailsUnderCi()
    {
        QFETCH(QString, form);
        QFETCH(bool, underCi);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildMode), form);
        if (underCi)
            env.insert(u"ORV_CI"_s, u"1"_s);
        else
            env.remove(u"ORV_CI"_s);
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(orv::test::scaled(30000)));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        QVERIFY2(output.contains(u"ss-server is not installed"_s), qPrintable(output));
        if (underCi) {
            QVERIFY2(child.exitCode() != 0, qPrintable(output));
            QVERIFY2(output.contains(u"FAIL!"_s), qPrintable(output));
        } else {
            QVERIFY2(child.exitCode() == 0, qPrintable(output));
            QVERIFY2(output.contains(u"SKIP"_s), qPrintable(output));
        }
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildMode)) {
        Child child;
        return QTest::qExec(&child, argc, argv);
    }
    tst_CiSkip test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CiSkip.moc"
