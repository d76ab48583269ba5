#pragma once

// Backup and recovery: the WebDAV account (bind, edit, delete, the archive's file name) with
// its connectivity probe, and the four transfers: to and from the account's server, to a file
// through the save dialog and from a file through the open dialog. A transfer keeps the WebDAV
// client it started with until it ends, whatever happens to the account meanwhile; a download
// or a picked file that arrives after the page closed is not applied. Archives larger than
// 256 MiB are refused before they are read whole.

#include "screens/settings/app/SettingsPageModel.h"

#include "model/SettingsProps.h"

#include <QVariantMap>

#include <memory>

namespace orv {

class DAVClient;

class BackupModel : public orv::SettingsPageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY accountChanged)
    Q_PROPERTY(QString user READ user NOTIFY accountChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY accountChanged)
    // 0 while the probe runs, 1 when the server answered, 2 when it did not.
    Q_PROPERTY(int connectivity READ connectivity NOTIFY connectivityChanged)

public:
    static constexpr qint64 kMaxArchiveSize = 256 * 1024 * 1024;

    explicit BackupModel(QObject* parent = nullptr);
    explicit BackupModel(const SettingsContext& context, QObject* parent = nullptr);
    ~BackupModel() override;

    bool hasAccount() const;
    QString user() const;
    QString fileName() const;
    int connectivity() const { return m_connectivity; }

    // The form's fields for an edit: uri, user, password.
    Q_INVOKABLE QVariantMap accountForm() const;
    // The form's messages for the texts as typed: uri, user and password, empty when fine.
    Q_INVOKABLE QVariantMap checkAccount(const QString& uri, const QString& user, const QString& password) const;
    // Stores the account when every rule holds (the file name back to "backup.zip").
    Q_INVOKABLE bool saveAccount(const QString& uri, const QString& user, const QString& password);
    Q_INVOKABLE void deleteAccount();
    Q_INVOKABLE void setFileName(const QString& name);

    // The rows; the recovery option is the dialog's choice (0 all, 1 only profiles).
    Q_INVOKABLE void backupOnWebDAV();
    Q_INVOKABLE void recoveryOnWebDAV(int option);
    Q_INVOKABLE void backupOnLocal();
    Q_INVOKABLE void recoveryOnLocal(int option);
    QCoro::Task<> handleBackupOnWebDAV();
    QCoro::Task<> handleRecoveryOnWebDAV(RecoveryOption option);
    QCoro::Task<> handleBackupOnLocal();
    QCoro::Task<> handleRecoveryOnLocal(RecoveryOption option);

signals:
    void accountChanged();
    void connectivityChanged();

protected:
    void follow() override;

private:
    void rebuildClient();
    void setConnectivity(int value);
    static void showDone(GlobalState& global, const QString& title, const QString& text);

    std::optional<DAV> m_shownAccount;
    std::shared_ptr<DAVClient> m_client;
    int m_connectivity = 0;
};

} // namespace orv
