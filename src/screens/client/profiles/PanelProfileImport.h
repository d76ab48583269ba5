#pragma once

// The panel subscription imported as a profile: once when the profiles page starts, then a
// check every 15 minutes while the page exists. The new profile is added and takes over before
// the old subscription profiles go, so the proxy never runs without a profile and a failed
// download keeps them; a check while an import runs starts no second one.

#include "model/TimerSource.h"
#include "screens/client/profiles/ProfilesContext.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace orv {

class PanelProfileImport : public QObject {
    Q_OBJECT

public:
    static constexpr Millis kInterval{15 * 60 * 1000};

    using QObject::QObject;
    ~PanelProfileImport() override;

    // The owning page's, before start().
    void setContext(const ProfilesContext& context) { m_context = &context; }

    bool importing() const { return m_importing; }

    // The import once, then the 15-minute check; a second start does nothing.
    void start();
    // The timer stops; a running import completes.
    void dispose();

    QCoro::Task<> importConfig();
    QCoro::Task<> checkSubscription();

signals:
    void importingChanged();

private:
    const ProfilesContext& context() const { return *m_context; }
    void armTimer();
    void setImporting(bool value);

    const ProfilesContext* m_context = nullptr;
    bool m_importing = false;
    bool m_active = true;
    bool m_started = false;
    std::optional<TimerSource::Id> m_timer;
};

} // namespace orv
