#pragma once

// How many of the controller's runs under the home scaffold are in flight. The home page's
// scaffold shows its loading bar while any is, so overlapping runs keep it on until the last
// one ends.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orv {

class ControllerRuns : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    static ControllerRuns* instance();
    static ControllerRuns* create(QQmlEngine*, QJSEngine*);

    int count() const { return m_count; }
    void begin();
    void end();

    // One run: counted while the scope lives, however the run ends.
    class Scope {
    public:
        Scope() { instance()->begin(); }
        ~Scope() { instance()->end(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

signals:
    void countChanged();

private:
    ControllerRuns() = default;
    int m_count = 0;
};

} // namespace orv
