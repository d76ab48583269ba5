#pragma once

// Finding items of a live Quick scene by object name (through the visual tree, so pop-ups and
// the overlay are searched too) and pressing them like a user.

#include "support/TestTime.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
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

// The item stands where it will stay: across three frames in a row it kept its place, or the
// window drew nothing for a tenth of a second (nothing on it moves). False when the item went
// or it never settled. The tenth of a second is the one fixed span here: a quiet window is what
// it proves.
inline bool itemStill(QQuickWindow* window, const QPointer<QQuickItem>& item)
{
    QPointF last(-1, -1);
    QDeadlineTimer bound(orv::test::scaled(10000));
    for (int same = 0; same < 3;) {
        if (bound.hasExpired())
            return false;
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        const bool drew = frames.wait(100);
        if (!item)
            return false;
        if (!drew)
            return true;
        const QPointF now = item->mapToScene(QPointF(0, 0));
        same = now == last ? same + 1 : 0;
        last = now;
    }
    return true;
}

// The window has drawn nothing for a tenth of a second: nothing on it moves or fades any more.
// False when it kept drawing until the bound (something animates for ever, a busy indicator).
inline bool windowQuiet(QQuickWindow* window, orv::test::ScaledLimit waitMs = 30000)
{
    QDeadlineTimer bound(waitMs);
    while (!bound.hasExpired()) {
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        if (!frames.wait(100))
            return true;
    }
    return false;
}

// A frame drawn from now on, as the event loop hears of it: what was posted before has run, and
// so has what the frames before it set off. False when none came within the bound.
inline bool frameDrawn(QQuickWindow* window, orv::test::ScaledLimit waitMs = 10000)
{
    bool drawn = false;
    QObject hearing;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &hearing, [&drawn] { drawn = true; }, Qt::QueuedConnection);
    window->update();
    return QTest::qWaitFor([&drawn] { return drawn; }, waitMs);
}

// A dialog of the dialog host has ended its entrance (it fades and scales in); true for an item
// in no dialog.
inline bool dialogEntered(QQuickItem* item)
{
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        if (p->objectName() == QLatin1String("dialogLayer")) {
            const auto* holder = p->property("holder").value<QQuickItem*>();
            return holder && holder->scale() == 1.0 && holder->opacity() == 1.0;
        }
    }
    return true;
}

// Every open dialog of the dialog host has ended its entrance.
inline bool dialogsEntered(QQuickWindow* window)
{
    for (QQuickItem* layer : quickItems(window, QStringLiteral("dialogLayer")))
        if (layer->isVisible() && !layer->property("closing").toBool() && !dialogEntered(layer))
            return false;
    return true;
}

// A page stack the item stands in is moving a page (it takes no clicks meanwhile).
inline bool inMovingStack(QQuickItem* item)
{
    for (QQuickItem* p = item ? item->parentItem() : nullptr; p; p = p->parentItem())
        if (p->inherits("QQuickStackView") && p->property("busy").toBool())
            return true;
    return false;
}

// A dialog of the dialog host is still leaving: its barrier takes the clicks until it has gone.
inline bool dialogLeaving(QQuickWindow* window)
{
    for (QQuickItem* layer : quickItems(window, QStringLiteral("dialogLayer")))
        if (layer->isVisible() && layer->property("closing").toBool())
            return true;
    return false;
}

// Every sheet over the page stack (a side or bottom sheet, a page above them) has come all the
// way in, none is still sliding out, and no row's container is growing into its page or
// shrinking back (mobile width).
inline bool sheetsAtRest(QQuickWindow* window)
{
    for (const QString& name :
        { QStringLiteral("sideSheet"), QStringLiteral("bottomSheet"), QStringLiteral("pageLayer") })
        for (QQuickItem* layer : quickItems(window, name))
            if (layer->property("closing").toBool() || layer->property("progress").toReal() < 1.0)
                return false;
    for (QQuickItem* container : quickItems(window, QStringLiteral("listItemContainer"))) {
        const QString status = container->property("status").toString();
        if (status == QLatin1String("forward") || status == QLatin1String("reverse"))
            return false;
    }
    return true;
}

// Clicks the item as a user does once it can take the click: brought into view first when it
// sits in a scrolled page, then once `moving` (the page stack) has stopped, its dialog has come
// in and no other is leaving, and the item has kept its place (cards settle as their contents lay out). False when the
// item went meanwhile or never settled.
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
            }
            break;
        }
    }
    if (moving && !QTest::qWaitFor([&] { return !moving(); }, orv::test::scaled(10000)))
        return false;
    if (!QTest::qWaitFor([&] { return !item || (dialogEntered(item) && !dialogLeaving(window) && !inMovingStack(item)); },
                         orv::test::scaled(10000))
        || !item)
        return false;
    if (!itemStill(window, item))
        return false;
    clickItem(window, item.data());
    return true;
}

// Types plain ASCII text into whatever has the focus.
inline void typeText(QWindow* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Every waitMs below is a ceiling the test waits under, scaled once (orv::test::ScaledLimit).

// Clicks into a text field near its start, as a user does, and types `text` once it has the
// focus; false when it never took the focus.
inline bool typeInto(QQuickWindow* window, QQuickItem* field, const QString& text, orv::test::ScaledLimit waitMs)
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
inline QString signInByKeyboard(QQuickWindow* window, const QString& email, const QString& password, orv::test::ScaledLimit waitMs)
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
