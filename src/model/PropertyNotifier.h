#pragma once

// Per-property change signals for a view-model whose properties are read off a few records:
// after each change of its inputs the owner calls publish(), which reads every notifying
// property the owner's class declares and emits the change signal of each one whose value
// differs from what was last published. Each property thus tells of its own change, and only
// of a real one.
//
//   ProfileViewModel::ProfileViewModel(QObject* parent) : QObject(parent) { m_notifier.watch(this); }
//   …  m_userInfo = reply.data;  m_notifier.publish();
//
// Properties whose signal the owner emits itself are left out by name.

#include <QList>
#include <QObject>
#include <QVariant>

#include <initializer_list>

namespace orv {

class PropertyNotifier {
public:
    // From the body of the owner's constructor, once its members are set: the first values.
    void watch(QObject* owner, std::initializer_list<const char*> leftOut = {});
    // The same for the named properties only: those that can be read only once the owner's
    // services are there, watched from then on.
    void watchOnly(QObject* owner, std::initializer_list<const char*> names);
    // Emits the signal of every watched property whose value changed since the last call.
    void publish();

private:
    void add(int property);
    struct Watched {
        int property = -1;
        QVariant last;
    };
    QObject* m_owner = nullptr;
    QList<Watched> m_watched;
};

} // namespace orv
