#include "screens/panel/support/TicketDetailViewModel.h"

#include "app/PagePorts.h"
#include "l10n/AppLocalizations.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace orv {

TicketDetailViewModel::TicketDetailViewModel(QObject* parent)
    : SupportViewModel(parent), m_messages({"text", "time", "isMe"})
{
}

void TicketDetailViewModel::setTicketId(qint64 id)
{
    if (m_ticketId == id)
        return;
    m_ticketId = id;
    emit ticketIdChanged();
}

void TicketDetailViewModel::setReplyText(const QString& text)
{
    if (m_replyText == text)
        return;
    m_replyText = text;
    emit replyTextChanged();
}

void TicketDetailViewModel::refresh()
{
    panel::detach(fetchTicketDetail());
}

void TicketDetailViewModel::submitReply()
{
    panel::detach(runReply());
}

void TicketDetailViewModel::closeTicket()
{
    panel::detach(runClose());
}

QCoro::Task<> TicketDetailViewModel::fetchTicketDetail()
{
    if (!m_active)
        co_return;
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
    const FetchGuard::Ticket round = m_fetch.begin();
    // Taken before the first wait: the page may be gone when the attempts end.
    const qint64 id = m_ticketId;
    ApiService& api = m_deps.apiOrDefault();
    TimerSource& timers = m_deps.timersOrDefault();
    QString failure;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        std::optional<Ticket> fetched;
        try {
            auto fetching = api.fetchTicketDetail(id);
            fetched = co_await fetching;
        } catch (...) {
            failure = panel::failureTextPlain(std::current_exception());
        }
        if (!round.isCurrent())
            co_return;
        if (fetched) {
            QList<QVariantMap> rows;
            for (const TicketMessage& message : fetched->message.value_or(QList<TicketMessage>()))
                rows.append(support::messageRow(message));
            const bool opening = !m_ticket.has_value();
            m_ticket = std::move(fetched);
            m_isLoading = false;
            m_messages.assign(rows);
            emit changed();
            if (opening)
                emit newestRequested();
            co_return;
        }
        if (attempt < kAttempts) {
            auto waiting = panel::waitFor(timers, Millis(1000));
            co_await waiting;
            if (!round.isCurrent())
                co_return;
        }
    }
    m_errorMessage = failure;
    m_isLoading = false;
    emit changed();
}

QCoro::Task<> TicketDetailViewModel::runReply()
{
    // One reply at a time, whichever control sends it.
    if (m_isSubmitting || !m_active || !m_guard.pass())
        co_return;
    const QString text = m_replyText.trimmed();
    if (text.isEmpty())
        co_return;
    QPointer<TicketDetailViewModel> self(this);
    m_isSubmitting = true;
    emit changed();
    const AppLocalizations& l = appLocalizations();
    try {
        auto replying = m_deps.apiOrDefault().replyTicket(m_ticketId, text);
        const bool sent = co_await replying;
        if (self && m_active) {
            if (sent) {
                setReplyText(QString());
                auto fetching = fetchTicketDetail();
                co_await fetching;
                if (self && m_active && m_ticket)
                    emit newestRequested();
            } else {
                // Refused by the panel: nothing was added, so the text stays to try again.
                snack(l.replyFailed(), SnackTone::red);
            }
        }
    } catch (...) {
        const QString failure = panel::failureTextPlain(std::current_exception());
        if (self && m_active)
            snack(l.replyFailed() + u"："_s + failure, SnackTone::red);
    }
    if (self && m_active) {
        m_isSubmitting = false;
        emit changed();
    }
}

QCoro::Task<> TicketDetailViewModel::runClose()
{
    if (!m_active || !m_guard.pass())
        co_return;
    QPointer<TicketDetailViewModel> self(this);
    const AppLocalizations& l = appLocalizations();
    try {
        auto closing = m_deps.apiOrDefault().closeTicket(m_ticketId);
        const bool closed = co_await closing;
        if (!self || !m_active)
            co_return;
        if (closed) {
            snack(l.ticketClosed(), SnackTone::success);
            emit popRequested(true);
        } else {
            // The panel kept the ticket open: the page stays and says so.
            snack(l.failedToCloseTicket(), SnackTone::red);
        }
    } catch (...) {
        const QString failure = panel::failureTextPlain(std::current_exception());
        if (self && m_active)
            snack(l.failedToCloseTicket() + u"："_s + failure, SnackTone::red);
    }
}

} // namespace orv
