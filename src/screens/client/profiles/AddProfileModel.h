#pragma once

// The add-profile chooser's three rows, handed to the controller without waiting: a QR image,
// a file, or the address from the URL dialog (a dismissed dialog adds nothing).

#include <QCoroTask>
#include <QObject>
#include <QQmlComponent>
#include <QtQml/qqmlregistration.h>

namespace orv {

class AddProfileModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;

    Q_INVOKABLE void fromQrCode();
    Q_INVOKABLE void fromFile();
    Q_INVOKABLE void fromUrl(QQmlComponent* dialog);

    QCoro::Task<> runFromUrl(QQmlComponent* dialog);
};

} // namespace orv
