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
    if (!answer)
        return {};
    if (answer->metaType() == QMetaType::fromType<QJSValue>())
        return answer->value<QJSValue>().toVariant();
    return *answer;
}
} // namespace

TicketListViewModel::TicketListViewModel(QObject* parent)
    : SupportViewModel(parent),
      m_tickets({"ticketId", "subject", "level", "levelText", "status", "statusText", "time", "preview", "hasPreview"})
{
}

void TicketListViewModel::refresh()
{
    panel::detach(fetchTickets());
}

void TicketListViewModel::createTicket(QQmlComponent* form)
{
    panel::detach(runCreate(form));
}

void TicketListViewModel::closeTicket(qint64 ticketId)
{
    panel::detach(runClose(ticketId));
}

void TicketListViewModel::openTicket(qint64 ticketId)
{
    panel::detach(runOpen(ticketId));
}

QCoro::Task<> TicketListViewModel::fetchTickets()
{
    if (!m_active)
        co_return;
    m_isLoading = true;
    m_errorMessage.reset();
    emit changed();
    const FetchGuard::Ticket round = m_fetch.begin();
    std::optional<QList<QVariantMap>> rows;
    QString failure;
    try {
        auto fetching = m_deps.apiOrDefault().fetchTickets();
        const QList<Ticket> tickets = co_await fetching;
        QList<QVariantMap> built;
        for (const Ticket& ticket : tickets)
            built.append(support::ticketRow(ticket));
        rows = std::move(built);
    } catch (...) {
        failure = panel::failureText(std::current_exception());
    }
    if (!round.isCurrent())
        co_return;
    m_isLoading = false;
    if (rows)
        m_tickets.assign(*rows);
    else
        m_errorMessage = failure;
    emit changed();
}

QCoro::Task<> TicketListViewModel::runCreate(QQmlComponent* form)
{
    // The guard goes first: a refusal for a create in flight still takes its two seconds.
    if (!m_guard.pass() || m_isCreating || !m_active)
        co_return;
    QPointer<TicketListViewModel> self(this);
    QPointer<PendingResult> dialog = m_deps.dialogsOrDefault().showCommonDialog(form, {});
    auto answering = awaitResult(dialog);
    const QVariant answer = plain(co_await answering);
    if (!self || !m_active || answer.typeId() != QMetaType::QVariantMap)
        co_return;
    const QVariantMap fields = answer.toMap();
    const QString subject = fields.value(u"subject"_s).toString().trimmed();
    const QString content = fields.value(u"content"_s).toString().trimmed();
    const qint64 level = fields.value(u"level"_s).toLongLong();
    // The form lets nothing else through; a value from elsewhere is no ticket.
    if (subject.isEmpty() || content.isEmpty() || level < 0 || level > 2)
        co_return;
    m_isCreating = true;
    emit changed();
    try {
        auto creating = m_deps.apiOrDefault().createTicket(subject, level, content);
        const bool created = co_await creating;
        if (self && m_active && created) {
            auto fetching = fetchTickets();
            co_await fetching;
            if (self && m_active)
                snack(appLocalizations().ticketCreatedSuccessfully());
        }
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (self && m_active)
            snack(text);
    }
    if (self && m_active) {
        m_isCreating = false;
        emit changed();
    }
}

QCoro::Task<> TicketListViewModel::runClose(qint64 ticketId)
{
    if (!m_guard.pass() || m_isClosing || !m_active)
        co_return;
    QPointer<TicketListViewModel> self(this);
    const AppLocalizations& l = appLocalizations();
    QPointer<PendingResult> dialog = m_deps.dialogsOrDefault().showMessage(l.closeTicket(), l.confirmCloseTicket(), l.confirm());
    auto answering = awaitResult(dialog);
    const QVariant answer = plain(co_await answering);
    if (!self || !m_active || answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return;
    m_isClosing = true;
    emit changed();
    try {
        auto closing = m_deps.apiOrDefault().closeTicket(ticketId);
        const bool closed = co_await closing;
        if (self && m_active && closed) {
            auto fetching = fetchTickets();
            co_await fetching;
            if (self && m_active)
                snack(appLocalizations().ticketClosed());
        }
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (self && m_active)
            snack(text);
    }
    if (self && m_active) {
        m_isClosing = false;
        emit changed();
    }
}

QCoro::Task<> TicketListViewModel::runOpen(qint64 ticketId)
{
    PagePorts* ports = m_deps.portsOrDefault();
    if (!ports || !m_active)
        co_return;
    QPointer<TicketListViewModel> self(this);
    auto opening = ports->pushNamed(u"/ticket_detail"_s, QVariant(ticketId));
    (void)co_await opening;
    // Back from the thread, with or without a result: the list may have changed.
    if (self && m_active)
        refresh();
}

} // namespace orv
