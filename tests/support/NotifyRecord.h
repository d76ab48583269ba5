#pragma once

// Watches every notifying property of an object across a step: faults() names each property
// that told of a change while it reads as before (a signal shared with others, or sent
// without a change) and each that reads differently without having told of it. A binding in
// QML re-reads exactly what its signal names, so both are faults a user can see: views
// rebuilt for nothing, or a view left stale.

#include <QList>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace orv::test {

class NotifyRecord {
public:
    explicit NotifyRecord(QObject* object) : m_object(object)
    {
        const QMetaObject* meta = object->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (!property.hasNotifySignal())
                continue;
            const QByteArray signal = '2' + property.notifySignal().methodSignature();
            m_watched.push_back({i, property.read(object), std::make_unique<QSignalSpy>(object, signal.constData())});
        }
    }

    QStringList faults() const
    {
        QStringList out;
        const QMetaObject* meta = m_object->metaObject();
        for (const Watched& watched : m_watched) {
            const QMetaProperty property = meta->property(watched.property);
            const bool changed = property.read(m_object) != watched.before;
            const bool told = !watched.spy->isEmpty();
            if (told && !changed)
                out << QString::fromLatin1(property.name()) + QStringLiteral(" told of a change it did not make");
            if (changed && !told)
                out << QString::fromLatin1(property.name()) + QStringLiteral(" changed without telling");
        }
        return out;
    }

    QStringList told() const
    {
        QStringList out;
        const QMetaObject* meta = m_object->metaObject();
        for (const Watched& watched : m_watched)
            if (!watched.spy->isEmpty())
                out << QString::fromLatin1(meta->property(watched.property).name());
        return out;
    }

private:
    struct Watched {
        int property = -1;
        QVariant before;
        std::unique_ptr<QSignalSpy> spy;
    };
    QObject* m_object;
    std::vector<Watched> m_watched;
};

} // namespace orv::test
