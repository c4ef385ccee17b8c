#pragma once
// A call the system may lack (an older Windows), looked up at run time:
// null when the module or the call is missing.
#include <windows.h>

template <typename Function>
Function ProcIn(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}
