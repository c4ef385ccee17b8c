#pragma once
// The runtime's own file and the files beside it (its settings file, the
// program and parameter file beside a runtime without a package) are opened
// where the system started the runtime from. On 64-bit Windows a saver in
// System32 is started from there by the 64-bit shell, while this 32-bit
// process sees SysWOW64 under that name.
#include <windows.h>

// While alive, the file opens of the calling thread see the folders as they
// are. Nothing else may run in one: a DLL the system loads meanwhile (a
// delay-loaded one, the first use of a component) would come from the
// 64-bit System32 and fail, for good where the failure is remembered. A
// system without WoW64 (32-bit Windows, none of the calls) has nothing to turn off.
class OwnFileView {
public:
    // wanted false: a view that changes nothing, for a file that may lie elsewhere.
    explicit OwnFileView(bool wanted = true);
    ~OwnFileView();
    OwnFileView(const OwnFileView&) = delete;
    OwnFileView& operator=(const OwnFileView&) = delete;

private:
    void* previous_ = nullptr;
    bool off_ = false;
};

// The settings file's values, read and written where the saver lies.
namespace own {
DWORD ReadText(const char* section, const char* key, const char* fallback, char* out, DWORD size, const char* file);
UINT ReadNumber(const char* section, const char* key, int fallback, const char* file);
bool WriteText(const char* section, const char* key, const char* text, const char* file);
}  // namespace own
