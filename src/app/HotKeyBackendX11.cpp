/*
 * Turns key and modifier registrations into passive grabs on the X root window, and X key events
 * back into keyDown signals. The constructor opens the connection and ties its socket to
 * readEvents(); grab() adds entries to a shared list, ungrabAll() empties it, and readEvents()
 * matches presses against it by keycode and modifier mask. When connecting fails the connection
 * pointer stays null, and isConnected() then makes grabbing, ungrabbing and reading return early.
 * The two coroutine methods do their work without suspending.
 */
#include "app/HotKeyBackendX11.h"

#include "model/CommonPrint.h"

#include <QSocketNotifier>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace orv {

namespace {

// Alt and Super sit on Mod1 and Mod4 in every common layout.
std::optional<std::uint16_t> modifierMask(KeyboardModifier modifier)
{
    // A modifier without a mask makes grab() refuse the whole registration instead of binding the
    // key with fewer modifiers.
    switch (modifier) {
    case KeyboardModifier::alt: return XCB_MOD_MASK_1;
    case KeyboardModifier::capsLock: return XCB_MOD_MASK_LOCK;
    case KeyboardModifier::control: return XCB_MOD_MASK_CONTROL;
    case KeyboardModifier::fn: return std::nullopt; // never reaches X11
    case KeyboardModifier::meta: return XCB_MOD_MASK_4;
    case KeyboardModifier::shift: return XCB_MOD_MASK_SHIFT;
    }
    return std::nullopt;
}

constexpr std::uint16_t kNumLock = XCB_MOD_MASK_2;
// The low eight bits of an event's state are the modifiers; pointer buttons sit above them and
// must not affect a match.
constexpr std::uint16_t kModifierBits = 0xff;

// The modifier states that must match too: with NumLock on, and with CapsLock on unless the
// binding itself asks for CapsLock.
QList<std::uint16_t> variants(std::uint16_t mods)
{
    // The server compares a grab's modifiers exactly, so one binding takes several grabs. Control
    // is 0x04 and gives 0x04, 0x14, 0x06 and 0x16; Control with CapsLock is 0x06 and gives just
    // 0x06 and 0x16.
    QList<std::uint16_t> out{mods, std::uint16_t(mods | kNumLock)};
    if (!(mods & XCB_MOD_MASK_LOCK)) {
        out.append(std::uint16_t(mods | XCB_MOD_MASK_LOCK));
        out.append(std::uint16_t(mods | XCB_MOD_MASK_LOCK | kNumLock));
    }
    return out;
}

// Has to mirror variants(): a bit added to the grabs there must be dropped from the event state
// here, or the press arrives and matches no entry. For 0x04 the result is 0x12, for 0x06 it is
// 0x10.
std::uint16_t ignoredBits(std::uint16_t mods)
{
    return std::uint16_t(kNumLock | ((mods & XCB_MOD_MASK_LOCK) ? 0 : XCB_MOD_MASK_LOCK));
}

} // namespace

struct HotKeyBackendX11::Impl {
    struct Grab {
        QString identifier;
        xcb_keycode_t keycode;
        std::uint16_t mods;
    };

    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* symbols = nullptr;
    QSocketNotifier* notifier = nullptr;
    QList<Grab> grabs;
    // Auto-repeat sends a release and a press with the same time stamp: one key-down per press.
    xcb_keycode_t lastReleaseKey = 0;
    xcb_timestamp_t lastReleaseTime = 0;
};

HotKeyBackendX11::HotKeyBackendX11(const QString& display, QObject* parent)
    : HotKeyBackend(parent), d(std::make_unique<Impl>())
{
    const QByteArray name = display.toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns an object even on failure, and it has to be released.
        xcb_disconnect(connection);
        commonPrint().log(QStringLiteral("global hot keys: no X11 display"));
        return;
    }
    d->connection = connection;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The screen number comes from the display name: ":0.1" gives 1, so the iterator advances
    // once, to the second screen.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    d->root = it.data->root;
    d->symbols = xcb_key_symbols_alloc(connection);
    d->notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, &HotKeyBackendX11::readEvents);
}

HotKeyBackendX11::~HotKeyBackendX11()
{
    // Tests the pointer and not isConnected(), so a connection that broke later still has its
    // resources freed.
    if (!d->connection)
        return;
    ungrabAll();
    // Goes before the disconnect, which closes the descriptor the notifier watches.
    delete d->notifier;
    xcb_key_symbols_free(d->symbols);
    xcb_disconnect(d->connection);
}

bool HotKeyBackendX11::isConnected() const
{
    return d->connection && !xcb_connection_has_error(d->connection);
}

QCoro::Task<> HotKeyBackendX11::unregisterAll()
{
    ungrabAll();
    co_return;
}

QCoro::Task<bool> HotKeyBackendX11::registerHotKey(const HotKeyRegistration& registration)
{
    // A coroutine frame keeps a reference parameter as a reference, so the value is copied into
    // the frame.
    const HotKeyRegistration copy = registration;
    co_return grab(copy);
}

void HotKeyBackendX11::ungrabAll()
{
    if (!isConnected()) {
        d->grabs.clear();
        return;
    }
    for (const Impl::Grab& g : std::as_const(d->grabs)) {
        for (std::uint16_t mods : variants(g.mods))
            xcb_ungrab_key(d->connection, g.keycode, d->root, mods);
    }
    d->grabs.clear();
    // A round trip: once it returns the server has released the keys for everyone else.
    std::free(xcb_get_input_focus_reply(d->connection, xcb_get_input_focus(d->connection), nullptr));
}

bool HotKeyBackendX11::grab(const HotKeyRegistration& registration)
{
    if (!isConnected())
        return false;
    std::uint16_t mods = 0;
    for (KeyboardModifier m : registration.modifiers) {
        const auto mask = modifierMask(m);
        if (!mask)
            return false;
        mods |= *mask;
    }
    const std::uint32_t keysym = HotKeyKeys::keysymOf(registration.key);
    if (keysym == 0)
        return false;
    // One key symbol can sit on several keycodes; the array ends with XCB_NO_SYMBOL and belongs to
    // this method, which frees it after the loop.
    xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(d->symbols, keysym);
    if (!keycodes)
        return false;

    QList<Impl::Grab> made;
    bool ok = true;
    for (xcb_keycode_t* k = keycodes; ok && *k != XCB_NO_SYMBOL; ++k) {
        const Impl::Grab g{registration.identifier, *k, mods};
        // Recorded before its grabs are tried, so a keycode that fails halfway through its
        // variants is undone too; ungrabbing a combination this client does not hold has no
        // effect.
        made.append(g);
        for (std::uint16_t variant : variants(mods)) {
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(
                d->connection, 1, d->root, variant, g.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // Waits for the server's answer, so a refusal is known here and does not turn up later
            // in the event queue.
            if (xcb_generic_error_t* error = xcb_request_check(d->connection, cookie)) {
                std::free(error); // most often: another program holds this combination
                ok = false;
                break;
            }
        }
    }
    std::free(keycodes);
    if (made.isEmpty())
        ok = false;
    if (!ok) {
        for (const Impl::Grab& g : std::as_const(made)) {
            for (std::uint16_t variant : variants(g.mods))
                xcb_ungrab_key(d->connection, g.keycode, d->root, variant);
        }
        xcb_flush(d->connection);
        return false;
    }
    d->grabs.append(made);
    return true;
}

void HotKeyBackendX11::readEvents()
{
    if (!isConnected()) {
        // The socket of a broken connection can stay readable and would keep waking this slot.
        d->notifier->setEnabled(false);
        return;
    }
    // Reported once the queue is read, so a receiver may change the grabs.
    QStringList pressed;
    while (xcb_generic_event_t* event = xcb_poll_for_event(d->connection)) {
        // The top bit marks events made with SendEvent; it is cleared so the type compares equal
        // to the constants.
        const std::uint8_t type = event->response_type & ~0x80;
        if (type == XCB_MAPPING_NOTIFY) {
            xcb_refresh_keyboard_mapping(d->symbols, reinterpret_cast<xcb_mapping_notify_event_t*>(event));
        } else if (type == XCB_KEY_RELEASE) {
            const auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
            d->lastReleaseKey = release->detail;
            d->lastReleaseTime = release->time;
        } else if (type == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
            // A release of keycode 38 at time 5000 followed by its press at 5000 is a repeat; a
            // press at 5080 is a new one.
            const bool repeat = press->detail == d->lastReleaseKey && press->time == d->lastReleaseTime;
            if (!repeat) {
                for (const Impl::Grab& g : std::as_const(d->grabs)) {
                    // With NumLock on, a Control binding's press has state 0x14; removing 0x12
                    // leaves 0x04, which equals the stored mask.
                    const std::uint16_t state = press->state & kModifierBits & ~ignoredBits(g.mods);
                    if (g.keycode == press->detail && state == g.mods) {
                        pressed.append(g.identifier);
                        break;
                    }
                }
            }
        }
        std::free(event);
    }
    for (const QString& identifier : std::as_const(pressed))
        emit keyDown(identifier);
}

} // namespace orv
