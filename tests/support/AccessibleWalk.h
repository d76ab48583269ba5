#pragma once

// Walks a window's accessibility tree as a screen reader does and lists every control a user
// can operate (visible, enabled) that has no name, or every such control with its name.

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWindow>

namespace orvtest {

inline bool isOperable(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

inline void collectUnnamed(QAccessibleInterface* node, QStringList& out, int& operable, int depth = 0)
{
    if (!node || !node->isValid() || depth > 200)
        return;
    const QAccessible::State state = node->state();
    if (state.invisible || state.offscreen)
        return;
    if (isOperable(node->role()) && !state.disabled) {
        ++operable;
        if (node->text(QAccessible::Name).trimmed().isEmpty()) {
            QObject* object = node->object();
            out << QStringLiteral("%1 (%2)")
                       .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"),
                            object ? object->objectName() : QString());
        }
    }
    for (int i = 0; i < node->childCount(); ++i)
        collectUnnamed(node->child(i), out, operable, depth + 1);
}

// The unnamed operable controls of the window; `operable` counts all operable ones seen.
inline QStringList unnamedControls(QWindow* window, int* operable = nullptr)
{
    QStringList out;
    int count = 0;
    collectUnnamed(QAccessible::queryAccessibleInterface(window), out, count);
    if (operable)
        *operable = count;
    return out;
}

// One control a user can operate, with the name a screen reader says.
struct NamedControl {
    QString name;
    QAccessible::Role role;
    QPointer<QObject> object;
    // The class and object name, for messages.
    QString where() const
    {
        return object ? QStringLiteral("%1 (%2)").arg(QString::fromLatin1(object->metaObject()->className()),
                                                     object->objectName())
                      : QStringLiteral("?");
    }
};

inline void collectOperable(QAccessibleInterface* node, QList<NamedControl>& out, int depth = 0)
{
    if (!node || !node->isValid() || depth > 200)
        return;
    const QAccessible::State state = node->state();
    if (state.invisible || state.offscreen)
        return;
    if (isOperable(node->role()) && !state.disabled)
        out.append({node->text(QAccessible::Name).trimmed(), node->role(), node->object()});
    for (int i = 0; i < node->childCount(); ++i)
        collectOperable(node->child(i), out, depth + 1);
}

// Every operable control of the window, in the tree's order.
inline QList<NamedControl> operableControls(QWindow* window)
{
    QList<NamedControl> out;
    collectOperable(QAccessible::queryAccessibleInterface(window), out);
    return out;
}

} // namespace orvtest
