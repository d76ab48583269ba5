#pragma once

// The profiles page: its cards (ProfileRows), the grid's columns, the order from the sort
// sheet and the choice of the current profile; the card actions (sync, export, delete after a
// confirmation) and the download of every subscription profile at once run as their own flows
// (ProfileFlows), and the panel subscription is imported as a profile when the page starts and
// every 15 minutes while it exists (PanelProfileImport).

#include "screens/client/profiles/PanelProfileImport.h"
#include "screens/client/profiles/ProfileRows.h"

#include "screens/client/profiles/ProfilesContext.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class ProfilesModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(orv::ProfileRows* rows READ rows CONSTANT)
    Q_PROPERTY(int columns READ columns NOTIFY columnsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)

public:
    static constexpr Millis kImportInterval = PanelProfileImport::kInterval;

    // Made by QML: the context is its engine's, read in classBegin().
    explicit ProfilesModel(QObject* parent = nullptr);
    explicit ProfilesModel(const ProfilesContext& context, QObject* parent = nullptr);
    ~ProfilesModel() override;
    void classBegin() override;
    void componentComplete() override {}

    ProfileRows* rows() { return &m_rows; }
    int columns() const { return m_columns; }
    bool empty() const { return m_rows.rowCount() == 0; }
    bool importing() const { return m_import.importing(); }

    // Created: the import once, then the 15-minute check.
    Q_INVOKABLE void start();
    // Gone: the timer stops; a running import completes.
    Q_INVOKABLE void dispose();

    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void updateAll();
    Q_INVOKABLE void sync(const QString& id);
    Q_INVOKABLE void exportFile(const QString& id);
    Q_INVOKABLE void remove(const QString& id);
    // The sort sheet: the stored profiles as {id, title}, and the order it confirms.
    Q_INVOKABLE QVariantList sortItems() const;
    Q_INVOKABLE void applyOrder(const QStringList& ids);

    QCoro::Task<> importConfig() { return m_import.importConfig(); }
    QCoro::Task<> checkSubscription() { return m_import.checkSubscription(); }
    QCoro::Task<> runUpdateAll();
    QCoro::Task<> runSync(const QString& id);
    QCoro::Task<> runExport(const QString& id);
    QCoro::Task<> runRemove(const QString& id);

signals:
    void columnsChanged();
    void emptyChanged();
    void importingChanged();

private:
    void attach(const ProfilesContext& context);
    void refresh();
    std::optional<Profile> stored(const QString& id) const;

    ProfileRows m_rows;
    PanelProfileImport m_import;
    int m_columns = 1;
    bool m_active = true;
    const ProfilesContext& context() const { return m_context; }

    ProfilesContext m_context;
};

} // namespace orv
