// Texts bound in QML follow a change of language without being rebuilt.
#include "L10n.h"
#include "l10n/AppLocalizations.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The current language is state that both tests share through L10n::instance():
// AppLocalizations::load and setLanguage each change it. A test therefore sets the language it
// relies on itself and may leave a different one behind.
class TstL10nQml : public QObject
{
    Q_OBJECT

private slots:
    void bindingsFollowLanguage()
    {
        orv::AppLocalizations::load(*orv::LocaleId::fromTag(u"en"_s));
        QQmlEngine engine;
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&engine);
        // delete_ carries an underscore because delete is a reserved word in JavaScript. The
        // method calls pass L10n.currentLocale as an argument: reading that property inside the
        // binding makes the engine evaluate the call again when the property changes.
        component.setData(R"(
            import QtQml
            import Orvane.L10n
            QtObject {
                property string confirm: L10n.confirm
                property string deleteText: L10n.delete_
                property string built: L10n.messageByKey("action_tun", L10n.currentLocale)
                property string reset: L10n.trafficResetDate("30", L10n.currentLocale)
                property string current: L10n.currentLocale
            })",
                          QUrl());
        // create() hands ownership to the caller and returns null on failure. Declared after the
        // engine, the object is destroyed before it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("confirm").toString(), u"Confirm"_s);
        QCOMPARE(object->property("deleteText").toString(), u"Delete"_s);
        QCOMPARE(object->property("built").toString(), u"TUN"_s);

        orv::L10n::instance()->setLanguage(u"zh_CN"_s);
        // From here on the same object is read again, so a new text can only come from a binding
        // that was evaluated anew.
        QCOMPARE(object->property("current").toString(), u"zh_CN"_s);
        QCOMPARE(object->property("confirm").toString(), u"确定"_s);
        QCOMPARE(object->property("deleteText").toString(), u"删除"_s);
        QCOMPARE(object->property("built").toString(), u"虚拟网卡"_s);
        QCOMPARE(object->property("reset").toString(), u"已用流量将在30日后重置"_s);

        // A load from C++ (start-up) reaches the bindings as well.
        orv::AppLocalizations::load(*orv::LocaleId::fromTag(u"en_US"_s));
        QCOMPARE(object->property("confirm").toString(), u"Confirm"_s);
        QCOMPARE(object->property("current").toString(), u"en_US"_s);
    }

    void supportedTags()
    {
        QCOMPARE(orv::L10n::instance()->supportedTags().size(), 8);
        orv::L10n::instance()->setLanguage(u"zh_Hans_CN"_s); // resolved to a supported locale
        QCOMPARE(orv::L10n::instance()->currentLocale(), u"zh_CN"_s);
    }
};

QTEST_GUILESS_MAIN(TstL10nQml)
#include "tst_L10nQml.moc"
