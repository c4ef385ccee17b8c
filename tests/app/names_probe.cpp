// Prints what InitModuleNames found for the file this program was started as.
#include <cstdio>

#include "ModuleNames.h"

int main() {
    InitModuleNames();
    printf("%s\n%s\n", RuntimePath, DisplayName);
    return 0;
}
