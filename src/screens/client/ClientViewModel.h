#pragma once

// What the home screen's view-models share: the ClientContext they are built over and when they
// start following their state. One QML makes reads its engine's context in classBegin() and
// follows from there; one a test makes is handed the test's and follows from its constructor.

#include "screens/client/ClientContext.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace orv {

class ClientViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS

public:
    void classBegin() override;
    void componentComplete() override {}

protected:
    explicit ClientViewModel(QObject* parent) : QObject(parent) {}
    // `context` outlives the model; the constructor of the model calls follow().
    ClientViewModel(const ClientContext& context, QObject* parent);

    // Starts following the context's state.
    virtual void follow() = 0;

    StateProviders& providers() const { return *m_context->providers; }
    Selectors& selectors() const { return *m_context->selectors; }
    // None: the calls are dropped.
    ClientOperations* operations() const { return m_context->operations; }
    TimerSource& timers() const { return *m_context->timers; }
    const ClientContext& clientContext() const { return *m_context; }

private:
    const ClientContext* m_context = nullptr;
};

} // namespace orv
