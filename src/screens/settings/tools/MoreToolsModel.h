#pragma once

// The tools page's More section: the pages not in the main navigation on this view, as the
// more-tools selector gives them, each with its icon and the name of the page it opens.

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orv {

class Selectors;
struct SettingsContext;

class MoreToolsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // One {label, description, icon, page} per entry: `label` and `description` are catalog
    // keys, `page` the name of the page the entry opens (see ToolPages).
    Q_PROPERTY(QVariantList moreItems READ moreItems NOTIFY moreItemsChanged)

public:
    // QML's: it reads its engine's settings context in classBegin().
    explicit MoreToolsModel(QObject* parent = nullptr);
    explicit MoreToolsModel(const SettingsContext& context, QObject* parent = nullptr);
    void classBegin() override;
    void componentComplete() override {}

    QVariantList moreItems() const { return m_moreItems; }

signals:
    void moreItemsChanged();

private:
    void follow(const SettingsContext& context);
    void refresh();
    Selectors* m_selectors = nullptr;
    QVariantList m_moreItems;
};

} // namespace orv
