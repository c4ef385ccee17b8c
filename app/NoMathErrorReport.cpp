// The C runtime's start-up code names _matherr, and mingw's own one (which
// prints a math error report to stderr, a GUI program having none) brings
// its texts, fprintf and the stdio imports along. The runtime does no math
// that reports through it; this one asks for the default handling, which is
// what the C runtime does when no handler is installed.
struct _exception;  // NOLINT(bugprone-reserved-identifier): the C runtime's own name

extern "C" int __cdecl _matherr(struct _exception*) { return 0; }
