#pragma once

// The tools page's More section: the pages not in the main navigation on this view, as the
// more-tools selector gives them, each with its icon and the name of the page it opens.

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orv {

class MoreToolsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // One {label, description, icon, page} per entry: `label` and `description` are catalog
    // keys, `page` the name of the page the entry opens (see ToolPages).
    Q_PROPERTY(QVariantList moreItems READ moreItems NOTIFY moreItemsChanged)

public:
    explicit MoreToolsModel(QObject* parent = nullptr);

    QVariantList moreItems() const { return m_moreItems; }

signals:
    void moreItemsChanged();

private:
    void refresh();
    QVariantList m_moreItems;
};

} // namespace orv
