#pragma once

// The pickers' dialogs in the product: Qt's own (not the platform's) file dialog, so it looks
// the same everywhere and a test can drive it like a user. Each dialog is application-modal
// and answers once it is closed.

#include "bridge/Picker.h"

namespace orv {

class QtFileDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> openFile(const QString& startFolder) override;
    QCoro::Task<std::optional<QString>> saveFile(const QString& startFolder, const QString& suggestedName) override;
    QCoro::Task<std::optional<QString>> pickImage() override;
};

} // namespace orv
