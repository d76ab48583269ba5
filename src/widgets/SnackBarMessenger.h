#pragma once

// The window's snack bar: one message at a time, in the order they were asked for. A message's
// time runs from the moment its bar is on screen; then the bar leaves and the next one comes. A
// burst does not pile up: a message equal to the one showing or to the last waiting one is
// dropped, and when the waiting line is full its oldest entry makes room for the newest.

#include "model/TimerSource.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace orv {

class SnackBarMessenger : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Messenger)
    QML_SINGLETON
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    Q_PROPERTY(bool leaving READ leaving NOTIFY leavingChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(int tone READ toneIndex NOTIFY currentChanged)
    Q_PROPERTY(int duration READ durationMs NOTIFY currentChanged)
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY waitingCountChanged)
    // Grows with every message that comes on screen, so the bar enters again for equal texts.
    Q_PROPERTY(int serial READ serial NOTIFY currentChanged)

public:
    // Plain uses the theme's inverse surface; Error the theme's error colour; Success and Red the
    // palette's green and red (shade 500).
    enum Tone { Plain = 0, Error = 1, Success = 2, Red = 3 };
    Q_ENUM(Tone)

    static constexpr QRgb kSuccessColor = 0xFF4CAF50;
    static constexpr QRgb kRedColor = 0xFFF44336;
    static constexpr Millis kDefaultDuration{4000};
    static constexpr int kMaxWaiting = 3;

    struct Message {
        QString text;
        Tone tone = Plain;
        Millis duration = kDefaultDuration;
        bool operator==(const Message&) const = default;
    };

    // `timers` runs the bars and outlives the messenger. There is no default constructor on
    // purpose: the QML engine would build a second messenger with it instead of asking create()
    // for the window's one.
    explicit SnackBarMessenger(TimerSource& timers, QObject* parent = nullptr);
    ~SnackBarMessenger() override;

    // The window's, whose bars wait on the event loop.
    static SnackBarMessenger* instance();
    static SnackBarMessenger* create(QQmlEngine*, QJSEngine*);

    // An empty text shows nothing; a duration of zero or less takes the default four seconds.
    void show(const QString& text, Tone tone = Plain, Millis duration = kDefaultDuration);
    Q_INVOKABLE void showMessage(const QString& text, int tone = Plain, int durationMs = 4000);
    // The bar on screen leaves now.
    Q_INVOKABLE void hideCurrent();
    // The bar on screen leaves and nothing waiting is shown.
    Q_INVOKABLE void clear();

    // The window's bar calls these: it is on screen (its time starts), it has left.
    Q_INVOKABLE void barShown();
    Q_INVOKABLE void barHidden();

    bool showing() const { return m_current.has_value(); }
    bool leaving() const { return m_leaving; }
    QString text() const { return m_current ? m_current->text : QString(); }
    Tone tone() const { return m_current ? m_current->tone : Plain; }
    int toneIndex() const { return int(tone()); }
    int durationMs() const { return m_current ? int(m_current->duration.count()) : 0; }
    int waitingCount() const { return int(m_waiting.size()); }
    int serial() const { return m_serial; }
    const QList<Message>& waiting() const { return m_waiting; }

    Q_INVOKABLE static QColor toneColor(int tone);

signals:
    void currentChanged();
    void leavingChanged();
    void waitingCountChanged();

private:
    TimerSource& timers() const { return m_timers; }
    void showNext();
    void startLeaving();
    void cancelTimer();

    TimerSource& m_timers;
    std::optional<Message> m_current;
    QList<Message> m_waiting;
    bool m_leaving = false;
    bool m_timing = false;
    int m_serial = 0;
    std::optional<TimerSource::Id> m_timer;
};

} // namespace orv
