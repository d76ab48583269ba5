/*
 * Finds which properties of a QObject have changed by comparing fresh reads with remembered
 * values. watch or watchOnly must run first, to set the owner and read the starting values; until
 * then publish does nothing. Each of the two clears the list, so a later call replaces an earlier
 * one instead of adding to it.
 */
#include "model/PropertyNotifier.h"

#include <QMetaProperty>

#include <cstring>

namespace orv {

void PropertyNotifier::watch(QObject* owner, std::initializer_list<const char*> leftOut)
{
    m_owner = owner;
    m_watched.clear();
    const QMetaObject* meta = owner->metaObject();
    // Starting at propertyOffset leaves out inherited properties such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.isConstant() || !property.hasNotifySignal())
            continue;
        bool skipped = false;
        for (const char* name : leftOut)
            skipped = skipped || std::strcmp(name, property.name()) == 0;
        if (!skipped)
            add(i);
    }
    // A misspelt or inherited name stops the program: its index is -1 or lies below the offset.
    for (const char* name : leftOut)
        if (meta->indexOfProperty(name) < meta->propertyOffset())
            qFatal("PropertyNotifier: %s has no property %s", meta->className(), name);
}

void PropertyNotifier::watchOnly(QObject* owner, std::initializer_list<const char*> names)
{
    m_owner = owner;
    m_watched.clear();
    const QMetaObject* meta = owner->metaObject();
    for (const char* name : names) {
        const int index = meta->indexOfProperty(name);
        if (index < meta->propertyOffset() || !meta->property(index).hasNotifySignal())
            qFatal("PropertyNotifier: %s has no notifying property %s", meta->className(), name);
        add(index);
    }
}

void PropertyNotifier::add(int property)
{
    m_watched.append({property, m_owner->metaObject()->property(property).read(m_owner)});
}

void PropertyNotifier::publish()
{
    if (!m_owner)
        return;
    const QMetaObject* meta = m_owner->metaObject();
    QList<int> emitted;
    for (Watched& watched : m_watched) {
        const QMetaProperty property = meta->property(watched.property);
        QVariant now = property.read(m_owner);
        if (now == watched.last)
            continue;
        // Stored before the signal test, so a property whose shared signal has already gone out is
        // not reported again by the next publish.
        watched.last = std::move(now);
        // Several properties may share a signal; it goes out once.
        const int signal = property.notifySignalIndex();
        if (emitted.contains(signal))
            continue;
        emitted.append(signal);
        property.notifySignal().invoke(m_owner, Qt::DirectConnection);
    }
}

} // namespace orv
