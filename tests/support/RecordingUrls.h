#pragma once

// A URL handler for window tests: records what the product asked to open, opens nothing.

#include "widgets/LinkOpener.h"

#include <QList>
#include <QUrl>

namespace orvtest {

class RecordingUrls final : public orv::UrlHandler {
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};

} // namespace orvtest
