#pragma once

// What the plans, orders and traffic pages share: one fetch of a list at a time (the latest wins),
// the loading, error and content states, and the page's lifetime.

#include "services/FetchGuard.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orv {

class ApiService;

class PanelFetchPage : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)

public:
    explicit PanelFetchPage(QObject* parent = nullptr);
    ~PanelFetchPage() override;

    // Tests hand in their own client; the process-wide one otherwise.
    void setApi(ApiService* api) { m_api = api; }

    // Created: the first fetch.
    Q_INVOKABLE void start();
    // Gone: nothing arriving later is applied.
    Q_INVOKABLE void dispose();

    bool isLoading() const { return m_isLoading; }
    bool hasError() const { return m_errorMessage.has_value(); }
    QString errorMessage() const { return m_errorMessage.value_or(QString()); }
    bool active() const { return m_active; }

signals:
    void changed();

protected:
    virtual void refetch() = 0;
    ApiService& api() const;
    // Loading again: the error view goes.
    void beginLoading();
    void finishLoading(std::optional<QString> error = std::nullopt);

    FetchGuard m_fetch;

private:
    ApiService* m_api = nullptr;
    bool m_started = false;
    bool m_active = true;
    bool m_isLoading = true;
    std::optional<QString> m_errorMessage;
};

} // namespace orv
