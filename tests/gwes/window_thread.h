// A thread of its own with one window and a message loop, for tests of what crosses threads.
#pragma once

#include <gtest/gtest.h>

#include "pphost.h"
#include "windows.h"

namespace gwes_testing {

struct WindowThread {
    // The window the thread makes: its class (registered by the test), title, style and place.
    LPCWSTR windowClass = nullptr;
    LPCWSTR title = u"";
    DWORD style = WS_VISIBLE;
    RECT place = {0, 0, 100, 100};

    HANDLE thread = nullptr;
    DWORD id = 0;
    HWND window = nullptr;
    HANDLE ready = nullptr;

    static DWORD WINAPI Main(LPVOID self) {
        auto* me = static_cast<WindowThread*>(self);
        const RECT& r = me->place;
        me->window =
            CreateWindowExW(0, me->windowClass, me->title, me->style, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        SetEvent(me->ready);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return 0;
    }

    // Starts the thread and waits until its window exists and has been painted.
    void Start() {
        ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread = CreateThread(nullptr, 0, Main, this, 0, &id);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(host::WaitThreadIdle(id, 10000));
    }

    // Ends the loop (if the thread has not ended already) and waits for the thread.
    void Stop() {
        if (!thread)
            return;
        PostThreadMessageW(id, WM_QUIT, 0, 0);
        WaitForSingleObject(thread, 10000);
        CloseHandle(thread);
        CloseHandle(ready);
        thread = nullptr;
    }

    ~WindowThread() { Stop(); }
};

} // namespace gwes_testing
