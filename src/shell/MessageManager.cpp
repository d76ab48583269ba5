/*
 * Holds the toasts as a list model and takes each through its life with one timer at a time.
 * message() appends an entry that waits without a timer; itemShown() starts its display time,
 * startLeaving() raises the leaving flag and times the slide-out, and remove() drops the row.
 * Timers keep the id rather than the row, because rows shift when an earlier toast goes.
 */
#include "shell/MessageManager.h"

#include "widgets/EngineContext.h"


#include <QQmlEngine>

namespace orv {

MessageManagerState::MessageManagerState(TimerSource& timers, QObject* parent)
    : QAbstractListModel(parent), m_timers(timers)
{
}

MessageManagerState* MessageManagerState::create(QQmlEngine* engine, QJSEngine*)
{
    MessageManagerState* messages = engine::contextOf<MessageLayerContext>(*engine, "MessageManagerState").messages;
    if (!messages)
        qFatal("MessageManagerState was made without messages: its engine's context has none");
    // The composition's (or the test's), which outlives the engine.
    QQmlEngine::setObjectOwnership(messages, QQmlEngine::CppOwnership);
    return messages;
}

int MessageManagerState::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant MessageManagerState::data(const QModelIndex& index, int role) const
{
    // An index past the end, or one with a parent, yields an empty value instead of reaching at().
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CommonMessage& m = m_messages.at(index.row());
    switch (role) {
    case IdRole:
        return m.id;
    case TextRole:
    case Qt::DisplayRole:
        return m.text;
    case LeavingRole:
        return m_leaving.contains(m.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageManagerState::roleNames() const
{
    return {{IdRole, "messageId"}, {TextRole, "text"}, {LeavingRole, "leaving"}};
}

void MessageManagerState::message(const QString& text)
{
    const int row = int(m_messages.size());
    beginInsertRows({}, row, row);
    m_messages.append(CommonMessage::create(text));
    endInsertRows();
    emit countChanged();
}

void MessageManagerState::itemShown(const QString& id)
{
    const int row = rowOf(id);
    // Without the m_shown check, a second call for the same id would start a second timer and
    // overwrite the first one's entry.
    if (row < 0 || m_shown.contains(id))
        return;
    m_shown.insert(id);
    const Millis duration = std::chrono::duration_cast<Millis>(m_messages.at(row).duration);
    m_timersById.insert(id, timers().start(duration, [this, id] { startLeaving(id); }));
}

void MessageManagerState::startLeaving(const QString& id)
{
    // The timer that led here has fired, so its id is spent.
    m_timersById.remove(id);
    const int row = rowOf(id);
    if (row < 0)
        return;
    m_leaving.insert(id);
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {LeavingRole});
    // A message with a duration of 3000 ms leaves the list 3000 + 450 = 3450 ms after it was
    // shown.
    m_timersById.insert(id, timers().start(Millis(kAnimationMs), [this, id] {
        m_timersById.remove(id);
        remove(id);
    }));
}

void MessageManagerState::remove(const QString& id)
{
    const int row = rowOf(id);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_messages.removeAt(row);
    endRemoveRows();
    // Both sets drop the id along with the row, or they would grow with every toast.
    m_shown.remove(id);
    m_leaving.remove(id);
    emit countChanged();
}

int MessageManagerState::rowOf(const QString& id) const
{
    for (int i = 0; i < m_messages.size(); ++i)
        if (m_messages.at(i).id == id)
            return i;
    return -1;
}

void MessageManagerState::setSafeOffset(QPointF offset)
{
    if (offset == m_safeOffset)
        return;
    m_safeOffset = offset;
    emit safeOffsetChanged();
}

} // namespace orv
