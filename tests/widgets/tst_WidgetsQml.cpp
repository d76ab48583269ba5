// The kit's components in real windows; the cases live in qml/tst_*.qml.
#include "support/BuildPath.h"

// Read by the test main below; the folder is resolved at run time.
#define QUICK_TEST_SOURCE_DIR orv::buildPathStd(ORV_WIDGETS_QML).c_str()

#include <QQmlEngine>
#include <QtQuickTest>

#include "l10n/AppLocalizations.h"

using namespace Qt::StringLiterals;

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { orv::AppLocalizations::load(*orv::LocaleId::fromTag(u"en"_s)); }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(u"qrc:/qt/qml"_s); }
};

QUICK_TEST_MAIN_WITH_SETUP(widgets, Setup)

#include "tst_WidgetsQml.moc"
