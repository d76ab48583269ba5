#pragma once

// Global hot keys: a system-wide registration of one physical key with a set of modifiers,
// reported when the key goes down. Physical keys are USB HID keyboard usages plus 0x70000
// (A = 0x70004), the Fn key 0x12: the codes the settings store and the key labels use.

#include "model/Enums.h"

#include <QCoroTask>

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

namespace orv {

struct HotKeyRegistration {
    QString identifier;
    std::uint32_t key = 0;
    QList<KeyboardModifier> modifiers;

    bool operator==(const HotKeyRegistration&) const = default;
};

class HotKeyBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Removes every key this application registered.
    virtual QCoro::Task<> unregisterAll() = 0;
    // False when the key cannot be registered (unknown key, taken by another program); the
    // other keys stay as they are.
    virtual QCoro::Task<bool> registerHotKey(const HotKeyRegistration& registration) = 0;

signals:
    void keyDown(const QString& identifier);
};

// The physical keys the client knows, with the X11 key symbol each stands for (0 when X11 has
// none, as for Fn). The same codes carry the key labels.
namespace HotKeyKeys {
struct Entry {
    std::uint32_t key;
    std::uint32_t keysym;
};
const QList<Entry>& table();
// 0 for a key outside the table.
std::uint32_t keysymOf(std::uint32_t key);
} // namespace HotKeyKeys

} // namespace orv
