// GoogleTest's Notification on a Windows event. The compiler's win32 thread
// model has no std::mutex or std::condition_variable, which GoogleTest builds
// its own on; its thread support for Windows needs the class all the same.
// Included ahead of every source of the Windows test programs.
#pragma once

#ifdef __cplusplus
#include <windows.h>

namespace testing::internal {

class Notification {
public:
    Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace testing::internal
#endif
