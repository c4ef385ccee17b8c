// The runtime that ships keeps no record of its start: a definition of its
// own in an executable's objects (the bench's build of the runtime) takes the
// place of this one, which the linker then never takes from the library.
#include "StartMarks.h"

void MarkStart(StartMark) {}
