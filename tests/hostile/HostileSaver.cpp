/*
 * Builds saver files of any padding size on disk and judges a running saver from outside, by its
 * window, the screen's pixels and the foreground. Both writers pass their pieces through the same
 * two helpers in file order, so the padding inside a packaged saver matches that of the bare
 * program byte for byte. The checks on a running saver poll until their condition holds or time
 * runs out. The temp folder scope changes the environment of the whole process, so a saver must be
 * started while the scope lives.
 */
#include "HostileSaver.h"

#include <cstring>
#include <vector>

#include "TestProcess.h"
#include "Trailer.h"

namespace {

bool WriteAll(HANDLE file, const char* bytes, size_t size) {
    while (size > 0) {
        DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written != chunk) return false;
        bytes += chunk;
        size -= chunk;
    }
    return true;
}

bool WritePadding(HANDLE file, uint32_t padBytes) {
    std::vector<char> block(1u << 20);
    // The 64-bit offset cannot wrap when padBytes is near 4 GB; a 32-bit one could, and the loop
    // would not end. For 2.5 MB the blocks are 1 MB, 1 MB and 512 KB.
    for (uint64_t at = 0; at < padBytes; at += block.size()) {
        size_t n = padBytes - at < block.size() ? static_cast<size_t>(padBytes - at) : block.size();
        for (size_t i = 0; i < n; ++i) block[i] = PaddingByte(at + i);
        if (!WriteAll(file, block.data(), n)) return false;
    }
    return true;
}

std::string Variable(const char* name, bool& present) {
    char value[1024];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    present = length > 0 && length < sizeof value;
    return present ? value : "";
}

}  // namespace

bool WritePaddedProgram(const std::string& path, const std::string& program, uint32_t padBytes) {
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    bool ok = WriteAll(out, program.data(), program.size()) && WritePadding(out, padBytes);
    CloseHandle(out);
    return ok;
}

bool WritePaddedSaver(PackagedSaver& saver, uint32_t padBytes, uint64_t& programBytes) {
    std::string runtime = ReadBytes(saver.runtime);  // the one built here unless the caller chose another
    if (runtime.empty()) return false;
    // Widened before adding, so the sum does not wrap in a 32-bit build. The trailer's offsets are
    // 32-bit, so runtime, program and padding together must stay below 4 GB: a runtime of 100
    // bytes, a program of 50 and padding of 1000 give offset 100 and end 1150.
    programBytes = saver.program.size() + static_cast<uint64_t>(padBytes);
    std::memcpy(saver.trailer.magic, kTrailerMagic, sizeof saver.trailer.magic);
    saver.trailer.programOffset = static_cast<uint32_t>(runtime.size());
    saver.trailer.programEnd = static_cast<uint32_t>(runtime.size() + programBytes);
    uint8_t trailer[kTrailerSize];
    EncodeTrailer(saver.trailer, trailer);
    HANDLE out =
        CreateFileA(saver.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    bool ok = WriteAll(out, runtime.data(), runtime.size()) &&
              WriteAll(out, saver.program.data(), saver.program.size()) && WritePadding(out, padBytes) &&
              WriteAll(out, reinterpret_cast<const char*>(trailer), kTrailerSize);
    CloseHandle(out);
    return ok;
}

// Gives 0 for a file that cannot be queried as well as for an empty one.
uint64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

HWND SaverWindowOf(DWORD saverProcess) { return FindProcessWindow(saverProcess, "CSaverWin", nullptr); }

bool FailureShown(DWORD saverProcess, DWORD timeoutMs) {
    HWND saverWindow = nullptr;
    // Each of the two waits gets the full timeout, so a call can last about twice timeoutMs.
    if (!WaitUntil(
            [&] {
                saverWindow = SaverWindowOf(saverProcess);
                return saverWindow && !(GetWindowLongA(saverWindow, GWL_EXSTYLE) & WS_EX_LAYERED);
            },
            timeoutMs))
        return false;
    return WaitUntil(
        [] {
            int white = 0;
            int width = GetSystemMetrics(SM_CXSCREEN);
            for (int y = 8; y < 40; y += 2)
                for (int x = 0; x < width; x += 3) white += ScreenPixel(x, y) == RGB(255, 255, 255);
            return white > 20;
        },
        timeoutMs);
}

bool HoldsTheKeyboard(DWORD saverProcess, DWORD timeoutMs) {
    int steady = 0;
    return WaitUntil(
        [&] {
            HWND saverWindow = SaverWindowOf(saverProcess);
            // One poll without the foreground starts the count again, so ten in a row are needed.
            // The null test matters: with no saver window and no foreground window, two nulls
            // would compare equal.
            steady = saverWindow && GetForegroundWindow() == saverWindow ? steady + 1 : 0;
            return steady >= 10;
        },
        timeoutMs);
}

ScopedTempFolder::ScopedTempFolder(const std::string& folder)
    : tmp_(Variable("TMP", hadTmp_)), temp_(Variable("TEMP", hadTemp_)) {
    SetEnvironmentVariableA("TMP", folder.c_str());
    SetEnvironmentVariableA("TEMP", folder.c_str());
}

ScopedTempFolder::~ScopedTempFolder() {
    // Null removes a variable that was not there before, rather than leaving it set to an empty
    // value.
    SetEnvironmentVariableA("TMP", hadTmp_ ? tmp_.c_str() : nullptr);
    SetEnvironmentVariableA("TEMP", hadTemp_ ? temp_.c_str() : nullptr);
}
