/*
 * Saves the x87 control word before switching to the Windows one and restores it later; g_entered
 * makes repeated calls do nothing.
 */
#include "simhost/pe/fp_state.h"

namespace simhost::pe {

namespace {
bool g_entered = false;
uint16_t g_saved = 0;
}  // namespace

void enterWindowsFpState()
{
    if (g_entered)
        return;
    g_saved = x87ControlWord();
    setX87ControlWord(kWindowsControlWord);
    g_entered = true;
}

void leaveWindowsFpState()
{
    if (!g_entered)
        return;
    setX87ControlWord(g_saved);
    g_entered = false;
}

}  // namespace simhost::pe
