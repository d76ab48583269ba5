#pragma once

// The add-profile chooser's three rows, handed to the controller without waiting: a QR image,
// a file, or the address from the URL dialog (a dismissed dialog adds nothing).

#include "screens/client/profiles/ProfilesContext.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QQmlComponent>
#include <QtQml/qqmlregistration.h>

namespace orv {

class AddProfileModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
public:
    // Made by QML: the context is its engine's, read in classBegin().
    using QObject::QObject;
    void classBegin() override;
    void componentComplete() override {}

    Q_INVOKABLE void fromQrCode();
    Q_INVOKABLE void fromFile();
    Q_INVOKABLE void fromUrl(QQmlComponent* dialog);

    QCoro::Task<> runFromUrl(QQmlComponent* dialog);

private:
    const ProfilesContext& context() const { return m_context; }

    ProfilesContext m_context;
};

} // namespace orv
