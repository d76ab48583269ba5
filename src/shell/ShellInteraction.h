#pragma once

// The dialogs, notices, URL launcher and catalog texts the global state uses, over the
// interface kit's dialog host and the toast layer.

#include "app/GlobalState.h"

namespace orv {

class MessageManagerState;

class ShellInteraction final : public Interaction {
public:
    explicit ShellInteraction(MessageManagerState& messages) : m_messages(messages) {}

    QCoro::Task<std::optional<bool>> showMessage(
        const QString& title, const QString& message, const std::optional<QString>& confirmText) override;
    QCoro::Task<std::optional<bool>> showRichMessage(
        const QString& title, const QString& html, const std::optional<QString>& confirmText) override;
    void showNotice(const QString& text) override;
    void launchUrl(const QString& url) override;
    QString catalogText(const QString& key) override;

private:
    MessageManagerState& m_messages;
};

} // namespace orv
