/* A DLL importing functions that the simulated host offers no stand-in for:
   the load must fail naming each one. */
#include <stdlib.h>
#include <windows.h>

static int compare(const void* a, const void* b)
{
    return *(const int*)a - *(const int*)b;
}

__declspec(dllexport) int use_imports(int* values, int count)
{
    Beep(440, 10);
    MessageBeep(0);
    qsort(values, (size_t)count, sizeof *values, compare);
    return values[0];
}
