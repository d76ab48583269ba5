#pragma once

// The window's snack bar messages as a test sees them, in order.

#include "widgets/SnackBarMessenger.h"

#include <QObject>
#include <QStringList>

namespace orv::test {

// Every message the window's snack bar takes, in order, from the moment it is asked for (equal
// repeats the messenger drops are not counted; a waiting message counts again when it shows).
class SnackLog {
public:
    SnackLog()
    {
        QObject::connect(SnackBarMessenger::instance(), &SnackBarMessenger::currentChanged, &m_context, [this] {
            auto* m = SnackBarMessenger::instance();
            if (m->showing() && m->serial() != m_serial)
                texts.append(m->text());
            m_serial = m->serial();
        });
        // Messages waiting for the bar count as soon as they are asked for.
        QObject::connect(SnackBarMessenger::instance(), &SnackBarMessenger::waitingCountChanged, &m_context, [this] {
            auto* m = SnackBarMessenger::instance();
            if (m->waitingCount() > m_waiting && !m->waiting().isEmpty())
                texts.append(m->waiting().last().text);
            m_waiting = m->waitingCount();
        });
    }
    bool contains(const QString& text) const { return texts.contains(text); }
    QStringList texts;

private:
    QObject m_context;
    int m_serial = -1;
    int m_waiting = 0;
};

} // namespace orv::test
