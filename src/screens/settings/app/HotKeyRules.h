#pragma once

// The hot-key page's rules without a window: the text of a binding, what a key press records,
// the check of a confirmed binding, and the physical key of an X11 key event.

#include "model/SettingsProps.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace orv::HotKeyRules {

// "CTRL SHIFT+A"; `noHotKey` for a binding without a key.
QString subtitle(const HotKeyAction& binding, const QString& noHotKey);
// The key caps the recorder shows: the modifiers' first keys in order, then the key; empty
// without a key.
QStringList modifierLabels(const HotKeyAction& binding);

// The working copy after a press of `key` while `held` are down: that key, with every
// modifier one of whose keys is held, unless the pressed key is one of that modifier's own.
HotKeyAction record(const HotKeyAction& working, const QSet<quint32>& held, quint32 key);

enum class Verdict { store, incorrect, conflict };
// A binding needs a key and a modifier; one whose combination another action holds (in any
// modifier order) is a conflict. The action's own stored binding is no conflict: confirming
// it again stores it again.
Verdict check(const QList<HotKeyAction>& stored, const HotKeyAction& binding);

// The binding stored for `action`, or one without key and modifiers.
HotKeyAction bindingOf(const QList<HotKeyAction>& stored, HotAction action);

// The physical key (USB HID usage page 7) of an X11 key code, whose evdev code is eight less;
// none for a key without a usage of its own (the recorder does not take it).
std::optional<quint32> physicalKeyOfX11(quint32 keycode);

} // namespace orv::HotKeyRules
