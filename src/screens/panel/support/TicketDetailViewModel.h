#pragma once

// One ticket's thread: loaded in up to three attempts a second apart, the summary, the
// messages (own on the end side, staff on the start side), and while the ticket is open a
// reply and closing it. Reply and close share a silent two-second guard; a reply is never sent
// while another is in flight, and a panel answer of false is a failure, not a success.

#include "screens/panel/support/SupportRows.h"
#include "screens/panel/PanelPage.h"
#include "screens/panel/support/SupportRules.h"
#include "services/PanelRecords.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class TicketDetailViewModel : public orv::PanelPage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 ticketId READ ticketId WRITE setTicketId NOTIFY ticketIdChanged)
    Q_PROPERTY(bool hasTicket READ hasTicket NOTIFY hasTicketChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)
    Q_PROPERTY(QString subject READ subject NOTIFY subjectChanged)
    Q_PROPERTY(int level READ level NOTIFY levelChanged)
    Q_PROPERTY(QString levelText READ levelText NOTIFY levelTextChanged)
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString time READ time NOTIFY timeChanged)
    Q_PROPERTY(orv::SupportRows* messages READ messages CONSTANT)
    Q_PROPERTY(QString replyText READ replyText WRITE setReplyText NOTIFY replyTextChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY isSubmittingChanged)

public:
    static constexpr int kAttempts = 3;

    explicit TicketDetailViewModel(QObject* parent = nullptr);

    // The refresh action, pull-to-refresh and Retry; no guard of its own.
    void refresh() override;
    // The send button and the field's send key.
    Q_INVOKABLE void submitReply();
    // The app bar's close action.
    Q_INVOKABLE void closeTicket();

    QCoro::Task<> fetchTicketDetail();
    QCoro::Task<> runReply();
    QCoro::Task<> runClose();

    qint64 ticketId() const { return m_ticketId; }
    void setTicketId(qint64 id);
    // The panel's ticket ids are whole numbers well inside an int, the type QML knows.
    bool hasTicket() const { return m_ticket.has_value(); }
    bool isOpen() const { return m_ticket && m_ticket->status == 0; }
    QString subject() const { return m_ticket ? m_ticket->subject : QString(); }
    int level() const { return m_ticket ? int(m_ticket->level) : 0; }
    QString levelText() const { return support::levelText(m_ticket ? m_ticket->level : 0); }
    int status() const { return m_ticket ? int(m_ticket->status) : 0; }
    QString statusText() const { return support::statusText(m_ticket ? m_ticket->status : 0); }
    QString time() const { return support::detailTime(m_ticket ? m_ticket->created_at : 0); }
    SupportRows* messages() { return &m_messages; }
    QString replyText() const { return m_replyText; }
    void setReplyText(const QString& text);
    bool isSubmitting() const { return m_isSubmitting; }

signals:
    void hasTicketChanged();
    void isOpenChanged();
    void subjectChanged();
    void levelChanged();
    void levelTextChanged();
    void statusChanged();
    void statusTextChanged();
    void timeChanged();
    void isSubmittingChanged();
    void ticketIdChanged();
    void replyTextChanged();
    // The page leaves with this result.
    void popRequested(const QVariant& result);
    // The thread is to show its newest message: it has just opened, or the user's own reply
    // has come back with it.
    void newestRequested();

private:
    void setTicket(std::optional<Ticket> ticket);

    SupportRows m_messages;
    qint64 m_ticketId = 0;
    std::optional<Ticket> m_ticket;
    QString m_replyText;
    bool m_isSubmitting = false;
};

} // namespace orv
