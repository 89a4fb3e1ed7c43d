// GoogleTest's Notification on a Windows event. The compiler's win32 thread
// model has no std::mutex or std::condition_variable, which GoogleTest builds
// its own on; its thread support for Windows needs the class all the same.
// Included ahead of every source of the Windows test programs, so it names
// nothing from <windows.h> (whose macros would clash with the suites' names).
#pragma once

#ifdef __cplusplus
namespace testing::internal {

class Notification {
public:
    Notification();
    ~Notification();
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify();
    void WaitForNotification();

private:
    void* event_;  // a manual-reset event
};

}  // namespace testing::internal
#endif
