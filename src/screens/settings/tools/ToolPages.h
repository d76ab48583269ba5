#pragma once

// The pages the tools page opens, by name, each at its file in the screen modules: the More
// entries' pages and the settings pages. A name the table does not hold opens the placeholder.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace orv {

class ToolPages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The page's qrc URL, or empty.
    Q_INVOKABLE static QString pageUrl(const QString& pageName);
    static QStringList pageNames();
};

} // namespace orv
