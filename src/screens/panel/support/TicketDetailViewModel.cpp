/*
 * Loads one ticket with its messages and sends replies to it or closes it, each as a coroutine
 * that the invokable methods detach so the caller does not wait. A fetch passes its result through
 * setTicket, whose signals keep the properties in step, and then fills the message rows. A sent
 * reply runs the same fetch again before the submitting flag falls. Since the page can go away
 * during any wait, the coroutines check after it whether they may still touch the object.
 */
#include "screens/panel/support/TicketDetailViewModel.h"

#include "app/PagePorts.h"
#include "l10n/AppLocalizations.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace orv {

TicketDetailViewModel::TicketDetailViewModel(QObject* parent)
    : PanelPage(parent, Opens::loading), m_messages({"text", "time", "isMe"})
{
}

void TicketDetailViewModel::setTicketId(qint64 id)
{
    // A new id starts no fetch by itself; the next refresh, reply or close uses it.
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

// Each of the ticket's properties tells of its own change.
void TicketDetailViewModel::setTicket(std::optional<Ticket> ticket)
{
    // The getters read m_ticket, so their old results are kept before it is replaced. A first
    // ticket with status 0 changes hasTicket and isOpen but not status, which read 0 without a
    // ticket too.
    const bool hadTicket = hasTicket();
    const bool wasOpen = isOpen();
    const QString oldSubject = subject();
    const int oldLevel = level();
    const QString oldLevelText = levelText();
    const int oldStatus = status();
    const QString oldStatusText = statusText();
    const QString oldTime = time();
    m_ticket = std::move(ticket);
    if (hadTicket != hasTicket())
        emit hasTicketChanged();
    if (wasOpen != isOpen())
        emit isOpenChanged();
    if (oldSubject != subject())
        emit subjectChanged();
    if (oldLevel != level())
        emit levelChanged();
    if (oldLevelText != levelText())
        emit levelTextChanged();
    if (oldStatus != status())
        emit statusChanged();
    if (oldStatusText != statusText())
        emit statusTextChanged();
    if (oldTime != time())
        emit timeChanged();
}

void TicketDetailViewModel::refresh()
{
    detach(fetchTicketDetail());
}

void TicketDetailViewModel::submitReply()
{
    detach(runReply());
}

void TicketDetailViewModel::closeTicket()
{
    detach(runClose());
}

QCoro::Task<> TicketDetailViewModel::fetchTicketDetail()
{
    if (!active())
        co_return;
    beginLoading();
    const FetchGuard::Ticket round = m_fetch.begin();
    // Taken before the first wait: the page may be gone when the attempts end.
    const qint64 id = m_ticketId;
    ApiService& client = api();
    TimerSource& clock = timers();
    QString failure;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        std::optional<Ticket> fetched;
        try {
            auto fetching = client.fetchTicketDetail(id);
            fetched = co_await fetching;
        } catch (...) {
            // A handler cannot contain co_await, so the text is kept here and the pause before the
            // next attempt comes after the try block.
            failure = panel::failureTextPlain(std::current_exception());
        }
        if (!round.isCurrent())
            co_return;
        if (fetched) {
            // Built while fetched still holds the ticket, which setTicket takes over below. A
            // ticket without a message list gives no rows.
            QList<QVariantMap> rows;
            for (const TicketMessage& message : fetched->message.value_or(QList<TicketMessage>()))
                rows.append(support::messageRow(message));
            // Asked before setTicket, after which there is a ticket in every case. A later refresh
            // therefore does not ask for the newest message.
            const bool opening = !m_ticket.has_value();
            setTicket(std::move(fetched));
            m_messages.assign(rows);
            finishLoading();
            if (opening)
                emit newestRequested();
            co_return;
        }
        // Three attempts have two pauses, after the first and the second, so a failed load waits
        // two seconds on top of its requests.
        if (attempt < kAttempts) {
            auto waiting = panel::waitFor(clock, Millis(1000));
            co_await waiting;
            if (!round.isCurrent())
                co_return;
        }
    }
    // A ticket and messages from an earlier fetch stay in place; just the loading state takes the
    // failure.
    finishLoading(failure);
}

QCoro::Task<> TicketDetailViewModel::runReply()
{
    // One reply at a time, whichever control sends it.
    if (m_isSubmitting || !active() || !m_guard.pass())
        co_return;
    // The guard has already been passed here, so sending a blank text also uses up its two
    // seconds.
    const QString text = m_replyText.trimmed();
    if (text.isEmpty())
        co_return;
    // The coroutine can outlive the page. self turns null with the object and must be tested
    // before active(), which is a call on that object.
    QPointer<TicketDetailViewModel> self(this);
    assign(m_isSubmitting, true, &TicketDetailViewModel::isSubmittingChanged);
    const AppLocalizations& l = appLocalizations();
    try {
        auto replying = api().replyTicket(m_ticketId, text);
        const bool sent = co_await replying;
        if (self && active()) {
            if (sent) {
                setReplyText(QString());
                auto fetching = fetchTicketDetail();
                // Awaited, so isSubmitting stays true until the thread has been loaded again. The
                // fetch keeps a request's failure to itself, so a failed reload is not shown as a
                // failed reply.
                co_await fetching;
                if (self && active() && m_ticket)
                    emit newestRequested();
            } else {
                // Refused by the panel: nothing was added, so the text stays to try again.
                showSnackBar(l.replyFailed(), SnackTone::red);
            }
        }
    } catch (...) {
        const QString failure = panel::failureTextPlain(std::current_exception());
        if (self && active())
            showSnackBar(l.replyFailed() + u"："_s + failure, SnackTone::red);
    }
    if (self && active()) {
        assign(m_isSubmitting, false, &TicketDetailViewModel::isSubmittingChanged);
    }
}

QCoro::Task<> TicketDetailViewModel::runClose()
{
    if (!active() || !m_guard.pass())
        co_return;
    QPointer<TicketDetailViewModel> self(this);
    const AppLocalizations& l = appLocalizations();
    try {
        auto closing = api().closeTicket(m_ticketId);
        const bool closed = co_await closing;
        if (!self || !active())
            co_return;
        if (closed) {
            showSnackBar(l.ticketClosed(), SnackTone::success);
            emit popRequested(true);
        } else {
            // The panel kept the ticket open: the page stays and says so.
            showSnackBar(l.failedToCloseTicket(), SnackTone::red);
        }
    } catch (...) {
        const QString failure = panel::failureTextPlain(std::current_exception());
        if (self && active())
            showSnackBar(l.failedToCloseTicket() + u"："_s + failure, SnackTone::red);
    }
}

} // namespace orv
