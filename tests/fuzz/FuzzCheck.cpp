/*
 * Passes a failed check to one process-wide handler, with abort as the fallback.
 */
#include <cstdio>
#include <cstdlib>

#include "FuzzTargets.h"

namespace {
FuzzFailureHandler g_handler = nullptr;
}

void SetFuzzFailureHandler(FuzzFailureHandler handler) { g_handler = handler; }

void FuzzCheckFailed(const char* file, int line, const char* check) {
    if (g_handler) g_handler(file, line, check);
    // Also reached if a handler returns, so [[noreturn]] still holds.
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, check);
    std::abort();
}
