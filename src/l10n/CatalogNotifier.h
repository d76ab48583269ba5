#pragma once

#include <QObject>
#include <QString>

namespace orv {

// Tells the interface that the catalog's current locale changed, so bound texts re-read.
class CatalogNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void localeChanged(const QString& name);
};

} // namespace orv
