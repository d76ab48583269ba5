/*
 * Wraps the application's clipboard in one shared object that keeps no copy: the text is read from
 * the clipboard on request, and its change signal is passed on to QML bindings.
 */
#include "widgets/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

namespace orv {

Clipboard::Clipboard()
{
    if (QClipboard* board = QGuiApplication::clipboard())
        connect(board, &QClipboard::dataChanged, this, &Clipboard::textChanged);
}

Clipboard* Clipboard::instance()
{
    static auto* clipboard = new Clipboard;
    return clipboard;
}

Clipboard* Clipboard::create(QQmlEngine*, QJSEngine*)
{
    // C++ and QML share the object, so the engine must not delete it.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

QString Clipboard::text() const
{
    const QClipboard* board = QGuiApplication::clipboard();
    return board ? board->text() : QString();
}

bool Clipboard::copy(const QString& text)
{
    QClipboard* board = QGuiApplication::clipboard();
    if (!board)
        return false;
    board->setText(text);
    return true;
}

} // namespace orv
