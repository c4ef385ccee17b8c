// libFuzzer's entry for one target, chosen when the target is built.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SCRKIT_FUZZ_TARGET(data, size);
    return 0;
}
