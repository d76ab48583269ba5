#pragma once

// What the tools page and the settings pages need besides single fields: the More section's
// entries, the pages their rows open (found by name among the screen modules, so a page that
// is not built yet opens a placeholder), the languages offered, and the page resets.

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orv {

class ToolsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // One {label, description, icon, page} per entry: `label` and `description` are catalog
    // keys, `page` the name of the page the entry opens.
    Q_PROPERTY(QVariantList moreItems READ moreItems NOTIFY moreItemsChanged)
    // The locale tags offered after "Default", in this order.
    Q_PROPERTY(QStringList localeTags READ localeTags CONSTANT)
    // The test URL of a fresh installation.
    Q_PROPERTY(QString defaultTestUrl READ defaultTestUrl CONSTANT)

public:
    explicit ToolsModel(QObject* parent = nullptr);

    QVariantList moreItems() const { return m_moreItems; }
    static QStringList localeTags();
    static QString defaultTestUrl();

    // The URL of the page's QML file among the screen modules, or empty when it is not built in.
    Q_INVOKABLE static QString pageUrl(const QString& pageName);

    // The network page's reset: the VPN options and the TUN record to their defaults; nothing
    // else, the system-proxy settings included, changes.
    Q_INVOKABLE static void resetNetwork();
    // The DNS page's reset: the DNS record to its default; the override flag stays.
    Q_INVOKABLE static void resetDns();

signals:
    void moreItemsChanged();

private:
    void refresh();
    QVariantList m_moreItems;
};

} // namespace orv
