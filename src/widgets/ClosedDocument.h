#pragma once

// A text document that never reads a resource while markup is parsed or changed: nothing is
// fetched from a link or a file that the markup names.

#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace orv {

class ClosedDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

} // namespace orv
