// The C runtime's start-up code calls _pei386_runtime_relocator to patch the
// pseudo-relocations that auto-imported data from DLLs needs. The runtime
// has none (runtime.ld refuses to link one), so this one has nothing to do;
// mingw's own brings its error report, stdio and VirtualProtect along.
extern "C" void _pei386_runtime_relocator() {}
