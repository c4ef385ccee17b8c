#include "MonitorInstances.h"

#include "ParameterFile.h"
#include "PathText.h"
#include "Text.h"

namespace {

ScreenRect ScreenRectOf(const RECT& r) { return ScreenRect{r.left, r.top, r.right, r.bottom}; }
RECT RectOf(const ScreenRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

struct Enumerated {
    MonitorSeen monitors[kMaxInstances * 2];
    int count = 0;
};

BOOL CALLBACK NoteMonitor(HMONITOR monitor, HDC, RECT*, LPARAM data) {
    auto* seen = reinterpret_cast<Enumerated*>(data);
    if (seen->count >= static_cast<int>(sizeof seen->monitors / sizeof seen->monitors[0])) return FALSE;
    MONITORINFOEXA info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(monitor, &info)) return TRUE;
    MonitorSeen& m = seen->monitors[seen->count++];
    m.area = ScreenRectOf(info.rcMonitor);
    m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    str::Copy(m.device, info.szDevice);
    return TRUE;
}

InstancePlan PlanNow(MonitorChoice choice) {
    Enumerated seen;
    EnumDisplayMonitors(nullptr, nullptr, NoteMonitor, reinterpret_cast<LPARAM>(&seen));
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const ScreenRect virtualScreen{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                                   top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    const ScreenRect primary{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return PlanInstances(choice, seen.monitors, seen.count, virtualScreen, primary);
}

// The instance of monitor N runs from a file of its own beside the
// primary's, "<name>.m<N><extension>", so that the parameter file it reads
// by its own name is its own.
bool OwnProgramPath(char* out, const char* programPath, int monitor) {
    char extension[kMaxPath];
    return str::Format(extension, sizeof extension, ".m%d%s", monitor, PathExtension(programPath)) &&
           ReplaceExtension(out, programPath, extension);
}

void PlacePrimary(zkPak& primary, const InstancePlan& plan) {
    primary.area = RectOf(plan.instances[0].place);
    primary.fillArea = plan.choice == MonitorChoice::Span;
}

}  // namespace

void MonitorInstances::Plan(MonitorChoice choice, zkPak& primary) {
    plan_ = PlanNow(choice);
    if (choice != MonitorChoice::Primary) PlacePrimary(primary, plan_);
}

void MonitorInstances::Pieces(int index, char* out, size_t size) const { MonitorPieces(out, size, plan_, index); }

HWND MonitorInstances::WindowOf(int index) const {
    return index > 0 && index < plan_.count && others_[index] ? others_[index]->pak.programWindow : nullptr;
}

bool MonitorInstances::IsInstanceProcess(DWORD processId) const {
    for (int i = 1; i < plan_.count; ++i)
        if (others_[i] && others_[i]->pak.process && others_[i]->pak.processId == processId) return true;
    return false;
}

// A hard link: the same file under another name, made at once and costing
// no room, whatever the program's size; it lies in the primary's folder,
// where the program's own files are found. Where the file system has no
// links (FAT), a copy of the program file alone. The primary's hold keeps a
// link from being written to; a copy is held as the primary's file is.
bool MonitorInstances::MakeProgramFile(const zkPak& primary, Other& other, int monitor) {
    zkPak& pak = other.pak;
    if (!primary.programHold || !OwnProgramPath(pak.programPath, primary.programPath, monitor)) return false;
    const unsigned made = 1u << monitor;
    bool linked = true;
    if (!(filesMade_ & made)) {
        SetFileAttributesA(pak.programPath, FILE_ATTRIBUTE_NORMAL);  // a crashed run's leftover
        DeleteFileA(pak.programPath);
        linked = CreateHardLinkA(pak.programPath, primary.programPath, nullptr) != 0;
        if (!linked && !CopyFileA(primary.programPath, pak.programPath, FALSE)) return false;
        filesMade_ |= made;
    }
    HANDLE hold = INVALID_HANDLE_VALUE;
    if (linked) {
        DuplicateHandle(GetCurrentProcess(), primary.programHold.get(), GetCurrentProcess(), &hold, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    } else {
        hold = CreateFileA(pak.programPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    pak.programHold.reset(hold);
    return static_cast<bool>(pak.programHold);
}

void MonitorInstances::Start(const zkPak& primary, HWND parent, int index) {
    if (!others_[index]) {
        others_[index].reset(new (std::nothrow) Other);
        if (!others_[index]) return;
        Other& other = *others_[index];
        other.pak.trailer() = primary.trailer();
        other.pak.sound = InstanceSound(primary.sound, index);
        other.pak.area = RectOf(plan_.instances[index].place);
        if (!MakeProgramFile(primary, other, plan_.instances[index].monitor)) other.failed = true;
    }
    Other& other = *others_[index];
    if (other.failed) return;
    char pieces[kMonitorPiecesSize];
    Pieces(index, pieces, sizeof pieces);
    BuildCommandText(other.commandText, true, other.pak, other.runCount, pieces);
    starting_ = true;
    if (!other.pak.Launch(parent, other.commandText, false)) other.failed = true;
    starting_ = false;
}

void MonitorInstances::KeepRunning(zkPak& primary, HWND parent) {
    if (starting_ || ended_) return;
    if (changePending_) ApplyChange(primary);
    for (int i = 1; i < plan_.count; ++i) {
        if (others_[i]) {
            others_[i]->pak.Reap(0);
            if (others_[i]->pak.process || others_[i]->failed) continue;
        }
        Start(primary, parent, i);
    }
}

void MonitorInstances::EndAll() {
    ended_ = true;
    for (std::unique_ptr<Other>& other : others_) {
        if (!other) continue;
        other->pak.StopProgram();
        other->pak.programHold.reset();  // the primary's file is deleted next
    }
}

void MonitorInstances::DeleteCopies(const zkPak& primary) {
    for (int monitor = 2; monitor <= kMaxInstances; ++monitor) {
        if (!(filesMade_ & (1u << monitor))) continue;
        char path[kMaxPath];
        if (!OwnProgramPath(path, primary.programPath, monitor)) continue;
        DeleteParameterFile(path);
        if (DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND) filesMade_ &= ~(1u << monitor);
    }
}

void MonitorInstances::DisplayChanged(zkPak& primary, bool now) {
    if (plan_.choice == MonitorChoice::Primary || ended_) return;
    changePending_ = true;
    if (now && !starting_) ApplyChange(primary);
}

// Whatever ends or moves does so now; new instances start with the next
// keeping. The instances are in their new order before any is stopped: a
// stop serves the messages sent meanwhile, another change among them.
void MonitorInstances::ApplyChange(zkPak& primary) {
    changePending_ = false;
    const InstancePlan before = plan_;
    const InstancePlan after = PlanNow(plan_.choice);
    const PlanChange change = ChangePlan(before, after);
    std::unique_ptr<Other> was[kMaxInstances];
    for (int j = 0; j < kMaxInstances; ++j) was[j] = std::move(others_[j]);
    for (int i = 1; i < after.count; ++i) {
        const int from = change.carriedFrom[i];
        if (from < 0 || !was[from]) continue;
        others_[i] = std::move(was[from]);
        others_[i]->pak.area = RectOf(after.instances[i].place);
    }
    plan_ = after;
    PlacePrimary(primary, plan_);
    if (change.placeAgain[0]) primary.PlaceWindow(RectOf(before.instances[0].place));
    for (int i = 1; i < after.count; ++i)
        if (change.placeAgain[i] && others_[i])
            others_[i]->pak.PlaceWindow(RectOf(before.instances[change.carriedFrom[i]].place));
    for (int j = 1; j < before.count; ++j)
        if (change.ends[j] && was[j]) was[j]->pak.StopProgram();
}
