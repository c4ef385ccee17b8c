// One deliberate fault per run, chosen by name; only ever run by the sanitizer build's own check.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// A store to a volatile has to be carried out, so the expressions whose results go here are not
// removed as unused.
volatile int sink;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const char* fault = argv[1];
    // Loaded at run time, so the compiler cannot work out the subscripts, the sum and the address
    // that use this 8 while building.
    volatile int index = 8;
    if (!std::strcmp(fault, "heap-overflow")) {
        int* block = new int[8];
        block[index] = 1;
        sink = block[0];
        delete[] block;
    } else if (!std::strcmp(fault, "use-after-free")) {
        int* block = new int[8]();
        delete[] block;
        sink = block[index - 1];
    } else if (!std::strcmp(fault, "leak")) {
        void* volatile block = std::malloc(64);
        block = nullptr;
        (void)block;
    } else if (!std::strcmp(fault, "signed-overflow")) {
        volatile int big = INT_MAX;
        sink = big + index;
    } else if (!std::strcmp(fault, "shift")) {
        volatile int by = 40;
        sink = 1 << by;
    } else if (!std::strcmp(fault, "misaligned")) {
        alignas(4) char bytes[8] = {};
        sink = *reinterpret_cast<int*>(bytes + (index - 7));
    } else {
        // An unknown name gives the same 2 as a wrong argument count, distinct from the 0 at the
        // end.
        return 2;
    }
    std::puts("no report");
    return 0;
}
