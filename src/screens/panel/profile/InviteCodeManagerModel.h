#pragma once

// The invitation box of the account page: the account's codes fetched when the box first opens
// (again after a creation, on Retry, or on reopening after a failed fetch), a new code at most
// once in three seconds while fewer than ten exist, and a code's invitation link copied to the
// clipboard.

#include "model/KeyedListModel.h"
#include "model/PropertyNotifier.h"
#include "model/PressGuard.h"
#include "screens/panel/profile/ProfileRules.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orv {

class ProfileViewModel;

class InviteCodeManagerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("screens/panel/profile/ProfileViewModel.h")
    Q_PROPERTY(orv::ProfileViewModel* page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setExpanded NOTIFY isExpandedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool fetched READ fetched NOTIFY fetchedChanged)
    // A row per code, in the panel's order: code, createdText.
    Q_PROPERTY(orv::KeyedListModel* codes READ codes CONSTANT)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY canCreateChanged)

public:
    static constexpr int kMaxCodes = 10;
    static constexpr qint64 kCreateWindowMs = 3000;

    explicit InviteCodeManagerModel(QObject* parent = nullptr);
    ~InviteCodeManagerModel() override;

    // Tests: now in milliseconds since the epoch.
    void setClock(std::function<qint64()> nowMs) { m_createGuard.setClock(std::move(nowMs)); }

    Q_INVOKABLE void dispose() { m_active = false; }
    Q_INVOKABLE void fetchInviteCodes();
    Q_INVOKABLE void createInviteCode();
    Q_INVOKABLE void copyInviteCode(const QString& code);
    QCoro::Task<> runFetch();
    QCoro::Task<> runCreate();

    ProfileViewModel* page() const { return m_page; }
    void setPage(ProfileViewModel* page);
    bool isExpanded() const { return m_isExpanded; }
    // Opening a box that has no list yet fetches it.
    void setExpanded(bool value);
    bool isLoading() const { return m_isLoading; }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool fetched() const { return m_fetched; }
    KeyedListModel* codes() const { return m_codes; }
    bool canCreate() const { return m_fetched && m_codes->count() < kMaxCodes; }

signals:
    void pageChanged();
    void isExpandedChanged();
    void isLoadingChanged();
    void hasErrorChanged();
    void errorMessageChanged();
    void fetchedChanged();
    void canCreateChanged();

private:
    PropertyNotifier m_notifier;
    void tell(const QString& text);

    QPointer<ProfileViewModel> m_page;
    PressGuard m_createGuard{kCreateWindowMs};
    bool m_isExpanded = false;
    bool m_isLoading = false;
    bool m_fetched = false;
    KeyedListModel* const m_codes;
    std::optional<QString> m_errorMessage;
    bool m_active = true;
};

} // namespace orv
