#pragma once

// The hot-key page: one row per action with its binding's text, and the recorder dialog. While
// a recorder is open every key goes to it (Escape, Enter and Tab too, which are recorded and
// do nothing else) and the global keys are released; closing it registers them again.

#include "screens/settings/app/SettingsPageModel.h"

#include "model/SettingsProps.h"

#include <QSet>
#include <QStringList>

namespace orv {

class HotKeyFragmentModel : public orv::SettingsPageModel {
    Q_OBJECT
    QML_ELEMENT
    // In row order: start, view, mode, proxy, tun.
    Q_PROPERTY(QStringList titles READ titles NOTIFY textsChanged)
    Q_PROPERTY(QStringList subtitles READ subtitles NOTIFY textsChanged)

public:
    explicit HotKeyFragmentModel(QObject* parent = nullptr);

    QStringList titles() const;
    QStringList subtitles() const { return m_subtitles; }

signals:
    void textsChanged();

protected:
    void follow() override;

private:
    void refresh();
    QStringList m_subtitles;
};

class HotKeyRecorderModel : public orv::SettingsPageModel {
    Q_OBJECT
    QML_ELEMENT
    // The row's action by its place in the row order.
    Q_PROPERTY(int action READ action WRITE setAction NOTIFY actionChanged)
    Q_PROPERTY(QString title READ title NOTIFY actionChanged)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY workingChanged)
    Q_PROPERTY(QStringList modifierLabels READ modifierLabels NOTIFY workingChanged)
    Q_PROPERTY(QString keyLabel READ keyLabel NOTIFY workingChanged)

public:
    explicit HotKeyRecorderModel(QObject* parent = nullptr);
    ~HotKeyRecorderModel() override;

    int action() const { return int(m_working.action); }
    void setAction(int index);
    QString title() const;
    bool hasKey() const { return m_working.key.has_value(); }
    QStringList modifierLabels() const;
    QString keyLabel() const;
    const HotKeyAction& working() const { return m_working; }

    // The dialog opened / closed: the keyboard is taken and the global keys released, or the
    // reverse. Closing more than once does nothing.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // After the dialog closed: store the working copy when it passes the checks, else say why.
    Q_INVOKABLE void confirm();
    // After the dialog closed: store the action without key.
    Q_INVOKABLE void remove();

    // One key event: a press records, a release only updates the held keys.
    void keyPressed(quint32 physicalKey, Qt::KeyboardModifiers modifiers);
    void keyReleased(quint32 physicalKey);

signals:
    void actionChanged();
    void workingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HotKeyAction m_working;
    QSet<quint32> m_held;
    bool m_started = false;
};

} // namespace orv
