#pragma once

// What the connections, requests and logs pages share: when the page becomes the current one
// (it then installs its actions, search and keyword handlers into its scaffold), the search
// text and keyword chips it filters by, work that waits for the next rendered frame, and the
// end of the page.

#include "app/Selectors.h"
#include "model/Enums.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orv {

class LivePorts;

class LivePage : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    // The window whose frames the page waits for; none: the next turn of the event loop.
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool isCurrent READ isCurrent NOTIFY isCurrentChanged)
    // Nothing passes the filter.
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(QString query READ query NOTIFY filterChanged)
    Q_PROPERTY(QStringList keywords READ keywords NOTIFY filterChanged)

public:
    // Made by QML: the selectors are its engine's ClientContext's and the ports its LiveContext's,
    // read in classBegin().
    LivePage(PageLabel label, QObject* parent);
    // `ports` none: the page shows what it has and asks nothing.
    LivePage(PageLabel label, Selectors& selectors, LivePorts* ports, QObject* parent);
    ~LivePage() override;
    void classBegin() override;
    void componentComplete() override {}

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    bool isCurrent() const { return m_lastCurrent; }
    bool empty() const { return m_empty; }
    QString query() const { return m_query; }
    QStringList keywords() const { return m_keywords; }

    Q_INVOKABLE void setQuery(const QString& query);
    Q_INVOKABLE void setKeywords(const QStringList& keywords);
    // The page goes away: nothing more is asked or shown.
    Q_INVOKABLE virtual void dispose();
    bool disposed() const { return m_disposed; }

signals:
    void windowChanged();
    void isCurrentChanged();
    // The page became the current one: it installs its hooks into its scaffold now.
    void activated();
    void emptyChanged();
    void filterChanged();

protected:
    // None: nothing is asked.
    LivePorts* ports() const { return m_ports; }
    Selectors& selectors() const { return *m_selectors; }
    // What the page follows of its state, once its selectors are known: QML's in classBegin(),
    // a page made in C++ calls it in its constructor.
    virtual void follow() {}
    void afterNextFrame(std::function<void()> fn);
    void setEmpty(bool empty);
    // Shows the page's list again for the current filter.
    virtual void refilter() = 0;

    QString m_query;
    QStringList m_keywords;

private:
    void watchCurrent();
    void onCurrentChanged();

    PageLabel m_label;
    Selectors* m_selectors = nullptr;
    LivePorts* m_ports = nullptr;
    Selector<bool>* m_isCurrent = nullptr;
    QPointer<QQuickWindow> m_window;
    bool m_lastCurrent = false;
    bool m_empty = true;
    bool m_disposed = false;
};

} // namespace orv
