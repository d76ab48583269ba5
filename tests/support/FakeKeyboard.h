#pragma once

// Real key events and clicks on the test's X display through the XTEST extension, loaded at run time so
// the build needs no X11 headers (and no Qt: the start-up benchmark types through it too).

#include <initializer_list>
#include <iterator>

#include <dlfcn.h>

namespace orvtest {

class FakeKeyboard {
public:
    FakeKeyboard()
    {
        m_x11 = dlopen("libX11.so.6", RTLD_NOW);
        m_xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!m_x11 || !m_xtst)
            return;
        m_open = reinterpret_cast<OpenFn>(dlsym(m_x11, "XOpenDisplay"));
        m_close = reinterpret_cast<CloseFn>(dlsym(m_x11, "XCloseDisplay"));
        m_flush = reinterpret_cast<FlushFn>(dlsym(m_x11, "XSync"));
        m_keycode = reinterpret_cast<KeycodeFn>(dlsym(m_x11, "XKeysymToKeycode"));
        m_fake = reinterpret_cast<FakeFn>(dlsym(m_xtst, "XTestFakeKeyEvent"));
        m_motion = reinterpret_cast<MotionFn>(dlsym(m_xtst, "XTestFakeMotionEvent"));
        m_button = reinterpret_cast<FakeFn>(dlsym(m_xtst, "XTestFakeButtonEvent"));
        if (m_open && m_close && m_flush && m_keycode && m_fake && m_motion && m_button)
            m_display = m_open(nullptr);
    }
    ~FakeKeyboard()
    {
        if (m_display)
            m_close(m_display);
        if (m_xtst)
            dlclose(m_xtst);
        if (m_x11)
            dlclose(m_x11);
    }
    bool isReady() const { return m_display != nullptr; }

    // Presses the keys in order, then releases them in reverse. Each event is stamped a few
    // milliseconds after the one before, as typing is: only auto-repeat gives a release and a
    // press the same time stamp.
    void chord(std::initializer_list<unsigned long> keysyms)
    {
        for (unsigned long sym : keysyms)
            m_fake(m_display, m_keycode(m_display, sym), 1, kStep);
        for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
            m_fake(m_display, m_keycode(m_display, *it), 0, kStep);
        m_flush(m_display, 0);
    }

    // One key pressed and released.
    void press(unsigned long keysym) { chord({keysym}); }

    // The pointer to a point of the screen, no button pressed.
    void move(int x, int y)
    {
        m_motion(m_display, -1, x, y, 0);
        m_flush(m_display, 0);
    }

    // A left click at a point of the screen, delivered by the display to whatever window is there.
    void click(int x, int y)
    {
        m_motion(m_display, -1, x, y, 0);
        m_button(m_display, 1, 1, kStep);
        m_button(m_display, 1, 0, kStep);
        m_flush(m_display, 0);
    }

private:
    static constexpr unsigned long kStep = 3; // ms
    using OpenFn = void* (*)(const char*);
    using CloseFn = int (*)(void*);
    using FlushFn = int (*)(void*, int);
    using KeycodeFn = unsigned char (*)(void*, unsigned long);
    using FakeFn = int (*)(void*, unsigned int, int, unsigned long);
    using MotionFn = int (*)(void*, int, int, int, unsigned long);
    void* m_x11 = nullptr;
    void* m_xtst = nullptr;
    OpenFn m_open = nullptr;
    CloseFn m_close = nullptr;
    FlushFn m_flush = nullptr;
    KeycodeFn m_keycode = nullptr;
    FakeFn m_fake = nullptr;
    MotionFn m_motion = nullptr;
    FakeFn m_button = nullptr;
    void* m_display = nullptr;
};

} // namespace orvtest
