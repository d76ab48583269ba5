#pragma once

// The ticket inbox: the user's tickets from the panel, a new ticket through the form dialog,
// closing an open ticket after a confirmation, and a ticket's thread opened by its id, after
// which the list is fetched again. Create and close share one silent two-second guard.

#include "screens/panel/support/SupportRows.h"
#include "screens/panel/PanelPage.h"
#include "screens/panel/support/SupportRules.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class TicketListViewModel : public orv::PanelPage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isCreating READ isCreating NOTIFY isCreatingChanged)
    Q_PROPERTY(bool isClosing READ isClosing NOTIFY isClosingChanged)
    Q_PROPERTY(orv::SupportRows* tickets READ tickets CONSTANT)

public:
    explicit TicketListViewModel(QObject* parent = nullptr);

    // Retry, pull-to-refresh and the return from a ticket; no guard of its own.
    void refresh() override;
    // The add button; `form` is the create dialog, which closes with {subject, level, content}.
    Q_INVOKABLE void createTicket(QQmlComponent* form);
    Q_INVOKABLE void closeTicket(qint64 ticketId);
    Q_INVOKABLE void openTicket(qint64 ticketId);

    QCoro::Task<> fetchTickets();
    QCoro::Task<> runCreate(QQmlComponent* form);
    QCoro::Task<> runClose(qint64 ticketId);
    QCoro::Task<> runOpen(qint64 ticketId);

    bool isCreating() const { return m_isCreating; }
    bool isClosing() const { return m_isClosing; }
    SupportRows* tickets() { return &m_tickets; }

signals:
    void isCreatingChanged();
    void isClosingChanged();

private:
    SupportRows m_tickets;
    bool m_isCreating = false;
    bool m_isClosing = false;
};

} // namespace orv
