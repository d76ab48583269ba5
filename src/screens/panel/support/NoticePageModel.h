#pragma once

// The notice centre: the panel's notices that are shown, as cards that expand, with a refresh
// that refuses a second try within two seconds (with a snack bar saying so) and an error view
// with its retry. Links in a notice go out through the one link opener.

#include "screens/panel/support/SupportRows.h"
#include "screens/panel/PanelPage.h"
#include "screens/panel/support/SupportRules.h"

#include <QColor>
#include <QCoroTask>
#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

#include <optional>

namespace orv {

class NoticePageModel : public orv::PanelPage {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(orv::SupportRows* notices READ notices CONSTANT)

public:
    explicit NoticePageModel(QObject* parent = nullptr);

    // The refresh button and Retry, each within the two-second guard.
    void refresh() override;
    Q_INVOKABLE void toggleExpanded(int index);

    QCoro::Task<> fetchNotices();

    bool isRefreshing() const { return m_isRefreshing; }
    SupportRows* notices() { return &m_notices; }

signals:
    void isRefreshingChanged();

private:
    SupportRows m_notices;
    bool m_isRefreshing = false;
};

// Notice bodies on the page and in the dialog alike. Links: an empty one does nothing; any other
// goes to the one link opener, and one it refuses or cannot open leaves a log line that names
// only its scheme and host (the rest may carry an account token); nothing is shown. Markdown:
// drawn as rich text whose three heading levels and body take the theme's styles.
class NoticeMarkup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static NoticeMarkup* create(QQmlEngine*, QJSEngine*);
    Q_INVOKABLE static void open(const QString& link);
    // Rich text of Markdown with the heading fonts given (levels 1 to 3), the body at
    // `bodyPixelSize`, and every text in `color` (links keep their own).
    Q_INVOKABLE static QString markdown(const QString& markdown, const QFont& h1, const QFont& h2, const QFont& h3,
                                        int bodyPixelSize, const QColor& color);

private:
    NoticeMarkup() = default;
};

} // namespace orv
