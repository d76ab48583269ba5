#pragma once
// The base of a test's own dialog presenter, for the dialogs its test does not look at: a
// message in rich text is a message, a progress or timed dialog is a handle that stays open
// until it is closed, and nothing is open over the window.

#include "widgets/Dialogs.h"
#include "widgets/PendingResult.h"

#include <QObject>

namespace orv::test {

class TestPresenter : public DialogPresenter {
public:
    PendingResult* showRichMessage(const QString& title, const QString& html, const QString& confirmText) override
    {
        return showMessage(title, html, confirmText);
    }
    PendingResult* showProgress(const QString&) override { return new PendingResult(&m_handles); }
    void updateProgress(PendingResult*, const QString&) override {}
    PendingResult* showTimedMessage(const QString&, int) override { return new PendingResult(&m_handles); }
    int openCount() const override { return 0; }

private:
    QObject m_handles;
};

} // namespace orv::test
