#pragma once

// The result of a route or dialog that is still open. It finishes once: with a value, or
// dismissed (barrier tap, back key, a page closed without a value). A dismissal is told apart
// from any chosen value, "none"-like values included.

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroSignal>
#include <QCoroTask>

#include <optional>

namespace orv {

class PendingResult : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by routes and dialogs")
    Q_PROPERTY(bool done READ done NOTIFY finished)
    Q_PROPERTY(bool dismissed READ dismissed NOTIFY finished)
    Q_PROPERTY(QVariant value READ value NOTIFY finished)

public:
    explicit PendingResult(QObject* parent = nullptr) : QObject(parent) {}

    bool done() const { return m_done; }
    bool dismissed() const { return m_done && !m_value.has_value(); }
    QVariant value() const { return m_value.value_or(QVariant()); }
    std::optional<QVariant> result() const { return m_value; }

    // Later calls after the first are ignored.
    Q_INVOKABLE void resolve(const QVariant& value);
    Q_INVOKABLE void dismiss();

    // The handle of what it stands for: asks whoever shows that dialog, sheet or page to close
    // it, with a value or dismissed. Nothing once it has finished; with no one showing it, it
    // just finishes.
    Q_INVOKABLE void close(const QVariant& value = {});
    Q_INVOKABLE void cancel();

signals:
    void finished();
    void closeRequested(bool chosen, const QVariant& value);

private:
    void requestClose(bool chosen, const QVariant& value);

    bool m_done = false;
    std::optional<QVariant> m_value;
};

// Waits for the result; none when it was dismissed or the object went away.
QCoro::Task<std::optional<QVariant>> awaitResult(PendingResult* pending);

} // namespace orv
