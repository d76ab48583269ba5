#pragma once

// The notice stack (toasts) at the lower left of the window. A message lives in the list from
// message() until its toast has slid out again: its three seconds start when its toast is first
// shown (the layer shows nothing while the safe offset is zero), then the toast slides out over
// 450 ms and the message is removed. Removal takes the first entry with that id; the others keep
// their places. The composition owns the one of a run and hands it to its engine, whose QML
// singleton it is (MessageLayerContext); a test brings its own.

#include "model/AppState.h"
#include "model/TimerSource.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QPointF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace orv {

class MessageManagerState;

// What an engine's toast layer shows: the composition's messages, a test's own.
struct MessageLayerContext {
    MessageManagerState* messages = nullptr;
};

class MessageManagerState : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(MessageManagerState)
    QML_SINGLETON
    Q_PROPERTY(QPointF safeOffset READ safeOffset WRITE setSafeOffset NOTIFY safeOffsetChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    static constexpr Millis kDuration{3000};
    // 1.5 times the interface's common 300 ms.
    static constexpr int kAnimationMs = 450;

    enum Role { IdRole = Qt::UserRole + 1, TextRole, LeavingRole };

    // `timers` runs the toasts' time and outlives the state. Not default-constructible: QML takes
    // its engine's from create().
    explicit MessageManagerState(TimerSource& timers, QObject* parent = nullptr);

    // The one of the engine's MessageLayerContext; none stops the process.
    static MessageManagerState* create(QQmlEngine* engine, QJSEngine*);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Appends a message with a fresh id.
    Q_INVOKABLE void message(const QString& text);
    // A toast appeared for the message: its time runs from now.
    Q_INVOKABLE void itemShown(const QString& id);

    const QList<CommonMessage>& messages() const { return m_messages; }
    bool isLeaving(const QString& id) const { return m_leaving.contains(id); }
    int count() const { return int(m_messages.size()); }

    QPointF safeOffset() const { return m_safeOffset; }
    void setSafeOffset(QPointF offset);

    // The layer's width for a window width: half of it plus 16.
    Q_INVOKABLE static double toastWidth(double availableWidth) { return availableWidth / 2 + 16; }

signals:
    void safeOffsetChanged();
    void countChanged();

private:
    TimerSource& timers() const { return m_timers; }
    void startLeaving(const QString& id);
    void remove(const QString& id);
    int rowOf(const QString& id) const;

    TimerSource& m_timers;
    QList<CommonMessage> m_messages;
    QSet<QString> m_shown;
    QSet<QString> m_leaving;
    QHash<QString, TimerSource::Id> m_timersById;
    QPointF m_safeOffset;
};

} // namespace orv
