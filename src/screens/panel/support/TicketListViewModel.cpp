/*
 * Lists the user's tickets and runs the create, close and open actions as detached coroutines.
 * Create and close first wait for a dialog's answer, then send the request, and on success load
 * the list again before the snack bar reports it. Both pass the same guard, so starting one
 * briefly holds off the other. After a wait the actions test a QPointer to the page and then its
 * active flag, while the fetch relies on its round to drop a stale reply.
 */
#include "screens/panel/support/TicketListViewModel.h"

#include "app/PagePorts.h"
#include "l10n/AppLocalizations.h"
#include "services/ApiService.h"
#include "services/ScreenSupport.h"
#include "widgets/Dialogs.h"
#include "widgets/PendingResult.h"

#include <QJSValue>

using namespace Qt::StringLiterals;

namespace orv {

namespace {
// A dialog's answer as a plain value: QML hands script objects over as they are.
QVariant plain(const std::optional<QVariant>& answer)
{
    // A dialog that ends without an answer gives an invalid variant, which fails the type tests in
    // runCreate and runClose and so counts as a cancel.
    if (!answer)
        return {};
    // A script object arrives wrapped in QJSValue; unwrapped, the form's object becomes the
    // QVariantMap that runCreate tests for.
    if (answer->metaType() == QMetaType::fromType<QJSValue>())
        return answer->value<QJSValue>().toVariant();
    return *answer;
}
} // namespace

TicketListViewModel::TicketListViewModel(QObject* parent)
    : PanelPage(parent, Opens::loading),
      m_tickets({"ticketId", "subject", "level", "levelText", "status", "statusText", "time", "preview", "hasPreview"})
{
}

void TicketListViewModel::refresh()
{
    detach(fetchTickets());
}

void TicketListViewModel::createTicket(QQmlComponent* form)
{
    detach(runCreate(form));
}

void TicketListViewModel::closeTicket(qint64 ticketId)
{
    detach(runClose(ticketId));
}

void TicketListViewModel::openTicket(qint64 ticketId)
{
    detach(runOpen(ticketId));
}

QCoro::Task<> TicketListViewModel::fetchTickets()
{
    if (!active())
        co_return;
    beginLoading();
    const FetchGuard::Ticket round = m_fetch.begin();
    // Stays empty on failure, which keeps a failed fetch apart from an inbox of no tickets: that
    // one sets an empty list and clears the rows.
    std::optional<QList<QVariantMap>> rows;
    QString failure;
    try {
        auto fetching = api().fetchTickets();
        const QList<Ticket> tickets = co_await fetching;
        QList<QVariantMap> built;
        for (const Ticket& ticket : tickets)
            built.append(support::ticketRow(ticket));
        rows = std::move(built);
    } catch (...) {
        failure = panel::failureText(std::current_exception());
    }
    // An outdated round leaves rows and loading state alone, as they belong to the newer fetch.
    if (!round.isCurrent())
        co_return;
    if (rows)
        m_tickets.assign(*rows);
    // No value means success. After a failure the rows of the last good fetch are still in the
    // model.
    finishLoading(rows ? std::nullopt : std::optional(failure));
}

QCoro::Task<> TicketListViewModel::runCreate(QQmlComponent* form)
{
    // The guard goes first: a refusal for a create in flight still takes its two seconds.
    if (!m_guard.pass() || m_isCreating || !active())
        co_return;
    // The form can stay open for any length of time, and the page may be destroyed meanwhile; self
    // shows that before a member is touched.
    QPointer<TicketListViewModel> self(this);
    QPointer<PendingResult> dialog = dialogs().showCommonDialog(form, {});
    auto answering = awaitResult(dialog);
    const QVariant answer = plain(co_await answering);
    if (!self || !active() || answer.typeId() != QMetaType::QVariantMap)
        co_return;
    const QVariantMap fields = answer.toMap();
    // Trimmed before the test below, so a subject of blanks counts as empty. A key the form left
    // out also reads as an empty text.
    const QString subject = fields.value(u"subject"_s).toString().trimmed();
    const QString content = fields.value(u"content"_s).toString().trimmed();
    const qint64 level = fields.value(u"level"_s).toLongLong();
    // The form lets nothing else through; a value from elsewhere is no ticket.
    if (subject.isEmpty() || content.isEmpty() || level < 0 || level > 2)
        co_return;
    // Raised once the answer is known to be usable, so the flag covers the request and the reload,
    // not the time the form is open.
    assign(m_isCreating, true, &TicketListViewModel::isCreatingChanged);
    try {
        auto creating = api().createTicket(subject, level, content);
        const bool created = co_await creating;
        if (self && active() && created) {
            auto fetching = fetchTickets();
            // The reload comes before the message, so the list has had its chance to show the new
            // ticket. A failed reload is kept by fetchTickets and does not reach the handler
            // below.
            co_await fetching;
            if (self && active())
                showSnackBar(appLocalizations().ticketCreatedSuccessfully());
        }
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (self && active())
            showSnackBar(text);
    }
    if (self && active()) {
        assign(m_isCreating, false, &TicketListViewModel::isCreatingChanged);
    }
}

QCoro::Task<> TicketListViewModel::runClose(qint64 ticketId)
{
    // The order is that of runCreate: a press refused because a close is in flight has still used
    // the guard.
    if (!m_guard.pass() || m_isClosing || !active())
        co_return;
    QPointer<TicketListViewModel> self(this);
    const AppLocalizations& l = appLocalizations();
    QPointer<PendingResult> dialog = dialogs().showMessage(l.closeTicket(), l.confirmCloseTicket(), l.confirm());
    auto answering = awaitResult(dialog);
    const QVariant answer = plain(co_await answering);
    // Nothing but a boolean true confirms; a dismissed dialog or an answer of another type closes
    // no ticket.
    if (!self || !active() || answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return;
    assign(m_isClosing, true, &TicketListViewModel::isClosingChanged);
    try {
        auto closing = api().closeTicket(ticketId);
        const bool closed = co_await closing;
        if (self && active() && closed) {
            auto fetching = fetchTickets();
            co_await fetching;
            if (self && active())
                showSnackBar(appLocalizations().ticketClosed());
        }
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (self && active())
            showSnackBar(text);
    }
    // Reached after success, refusal and exception alike, so the flag cannot stay raised on a
    // living page.
    if (self && active()) {
        assign(m_isClosing, false, &TicketListViewModel::isClosingChanged);
    }
}

QCoro::Task<> TicketListViewModel::runOpen(qint64 ticketId)
{
    PagePorts* p = ports();
    if (!p || !active())
        co_return;
    QPointer<TicketListViewModel> self(this);
    // The awaited push ends when the thread's page is left, so this coroutine stays suspended for
    // as long as that page is open.
    auto opening = p->pushNamed(u"/ticket_detail"_s, QVariant(ticketId));
    (void)co_await opening;
    // Back from the thread, with or without a result: the list may have changed.
    if (self && active())
        refresh();
}

} // namespace orv
