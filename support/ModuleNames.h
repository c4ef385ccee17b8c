#pragma once
// The runtime's own path and display name, set once at startup and read by
// every part that derives a file name or a title from them.
#include "PathText.h"

// Full path of the runtime's file; its last component is the stored long name.
extern char RuntimePath[kMaxPath];
// The long file name without directory and last extension ("Ocean Waves").
extern char DisplayName[kMaxPath];

void InitModuleNames();
