#pragma once
// The hosted program on every monitor: the plan of where each instance goes
// (MonitorPlan.h decides), and the instances beside the primary's, each with
// its own process, job, run count and parameter file. The primary's instance
// is the saver's own descriptor; everything else about it stays the saver's.
#include <windows.h>

#include <memory>

#include "MonitorPlan.h"
#include "Parameters.h"
#include "zkPak.h"

class MonitorInstances {
public:
    MonitorInstances() = default;
    MonitorInstances(const MonitorInstances&) = delete;
    MonitorInstances& operator=(const MonitorInstances&) = delete;

    // Plans for the monitors as the system lists them now, and puts the
    // primary's instance on its place.
    void Plan(MonitorChoice choice, zkPak& primary);
    // The pieces an instance's parameter text ends with (empty in primary).
    void Pieces(int index, char* out, size_t size) const;

    // Starts every other instance that does not run: the first time once the
    // primary's has started, again with its next run count once it has
    // ended. One that cannot start is not tried again: its monitor stays black.
    void KeepRunning(zkPak& primary, HWND parent);
    // Closes (or ends) them all for good; their files go with DeleteCopies.
    void EndAll();
    // The other instances' program files and parameter files; once the
    // primary's has stopped, whose hold on the program keeps them otherwise.
    // A file still held is tried again by the next call.
    void DeleteCopies(const zkPak& primary);
    // The display changed: instances start, end or are placed again, the
    // primary's too. Not now while another thread makes the primary's text
    // from the plan: then with the next keeping.
    void DisplayChanged(zkPak& primary, bool now);

    // The other instances' windows, for keeping them above the background.
    int Count() const { return plan_.count; }
    HWND WindowOf(int index) const;
    bool IsInstanceProcess(DWORD processId) const;

private:
    struct Other {
        zkPak pak;  // its own program file, process, job and window
        int runCount = 1;
        bool failed = false;
        char commandText[kCommandTextSize] = "";
    };
    bool MakeProgramFile(const zkPak& primary, Other& other, int monitor);
    void Start(const zkPak& primary, HWND parent, int index);
    void ApplyChange(zkPak& primary);

    InstancePlan plan_;
    std::unique_ptr<Other> others_[kMaxInstances];  // by the plan's order; the primary's (0) is the saver's
    unsigned filesMade_ = 0;                        // by monitor number: a file of its own was made
    bool starting_ = false;                         // a start serves sent messages meanwhile
    bool changePending_ = false;                    // a display change that came during a start
    bool ended_ = false;                            // EndAll: none starts again
};
