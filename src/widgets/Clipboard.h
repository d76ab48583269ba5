#pragma once

// The system clipboard's text for QML: `text` follows the clipboard, `copy` puts a text on it.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orv {

class Clipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    static Clipboard* instance();
    static Clipboard* create(QQmlEngine*, QJSEngine*);

    QString text() const;
    // False when there is no clipboard to write to (no display).
    Q_INVOKABLE bool copy(const QString& text);

signals:
    void textChanged();

private:
    Clipboard();
};

} // namespace orv
