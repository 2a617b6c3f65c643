#include <windows.h>

#include "platform/process_exit.h"

void end_process_now(int code) {
    // Not ExitProcess: that would run the DLLs' detach code, and with it the static
    // destructors of Qt and the C++ runtime, after the other threads were stopped wherever
    // they were (a lock held, say).
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));  // not reached: TerminateProcess ends this process
}
