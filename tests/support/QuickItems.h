#pragma once

// Finding items of a live Quick scene by object name (through the visual tree, so pop-ups and
// the overlay are searched too) and pressing them like a user.

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <functional>
#include <utility>

namespace orvtest {

inline void collectItems(QQuickItem* item, const QString& name, QList<QQuickItem*>& out)
{
    if (!item)
        return;
    if (item->objectName() == name)
        out.append(item);
    for (QQuickItem* child : item->childItems())
        collectItems(child, name, out);
}

inline QList<QQuickItem*> quickItems(QQuickWindow* window, const QString& name)
{
    QList<QQuickItem*> out;
    if (window)
        collectItems(window->contentItem(), name, out);
    return out;
}

// The first visible item of that name for which `accept` holds, else null.
inline QQuickItem* visibleItem(QQuickWindow* window, const QString& name,
                               const std::function<bool(QQuickItem*)>& accept = {})
{
    for (QQuickItem* item : quickItems(window, name))
        if (item->isVisible() && item->width() > 0 && item->height() > 0 && (!accept || accept(item)))
            return item;
    return nullptr;
}

// The colour the window shows at a point of the item (item coordinates), in a grab of the window.
inline QColor shownColor(const QImage& grab, QQuickItem* item, QPointF at)
{
    const QPointF scene = item->mapToScene(at) * grab.devicePixelRatio();
    return grab.pixelColor(scene.toPoint());
}

// How far apart two colours are: the sum of their channels' differences (0 to 765).
inline int colourDistance(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// A left click at the item's centre.
inline void clickItem(QQuickWindow* window, QQuickItem* item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// Clicks the item as a user does once it can take the click: brought into view first when it
// sits in a scrolled page, then once `moving` (the page stack) has stopped and the item has kept
// its place over a few frames (cards settle as their contents lay out). False when the item went
// meanwhile.
inline bool clickWhenStill(QQuickWindow* window, QQuickItem* target, const std::function<bool()>& moving = {})
{
    QPointer<QQuickItem> item(target);
    if (!item)
        return false;
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p->inherits("QQuickFlickable")) {
            const QPointF inFlick = item->mapToItem(p, QPointF(0, 0));
            const qreal y = p->property("contentY").toReal();
            const qreal h = p->height();
            if (inFlick.y() < 0 || inFlick.y() + item->height() > h) {
                const qreal maxY = std::max<qreal>(0, p->property("contentHeight").toReal() - h);
                p->setProperty("contentY", std::clamp<qreal>(y + inFlick.y() - 16, 0, maxY));
                QTest::qWait(20);
            }
            break;
        }
    }
    for (int round = 0; moving && moving() && round < 500; ++round)
        QTest::qWait(20);
    QPointF last(-1, -1);
    for (int same = 0, round = 0; same < 3 && round < 200; ++round) {
        QTest::qWait(20);
        if (!item)
            return false;
        const QPointF now = item->mapToScene(QPointF(0, 0));
        same = now == last ? same + 1 : 0;
        last = now;
    }
    clickItem(window, item.data());
    return true;
}

// Types plain ASCII text into whatever has the focus.
inline void typeText(QWindow* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Clicks into a text field near its start, as a user does, and types `text` once it has the
// focus; false when it never took the focus.
inline bool typeInto(QQuickWindow* window, QQuickItem* field, const QString& text, int waitMs)
{
    QTest::mouseClick(window, Qt::LeftButton, {}, field->mapToScene(QPointF(40, field->height() / 2)).toPoint());
    if (!QTest::qWaitFor([&] { return field->hasActiveFocus(); }, waitMs))
        return false;
    typeText(window, text);
    return true;
}

// Signs in on the sign-in page as a user does: waits until the sign-in button takes clicks,
// types the address and the password into their fields (each looked up when it is typed into,
// as the page may still be settling) and clicks the button. "" once clicked; else what failed.
inline QString signInByKeyboard(QQuickWindow* window, const QString& email, const QString& password, int waitMs)
{
    QQuickItem* button = nullptr;
    if (!QTest::qWaitFor([&] { return (button = visibleItem(window, QStringLiteral("loginButton"))) && button->isEnabled(); },
                         waitMs))
        return QStringLiteral("the sign-in button never took clicks");
    const std::pair<QString, QString> fields[] = {{QStringLiteral("emailFieldInput"), email},
                                                  {QStringLiteral("passwordFieldInput"), password}};
    for (const auto& [name, text] : fields) {
        QQuickItem* field = visibleItem(window, name);
        if (!field || !typeInto(window, field, text, waitMs))
            return name + QStringLiteral(" took no text");
    }
    clickItem(window, button);
    return {};
}

} // namespace orvtest
