// waves-lights.dll: the library of the folder form of the sample. The
// program links it by name, so the system must find it beside the program,
// as a game finds its own DLLs.
#include <windows.h>

extern "C" __declspec(dllexport) COLORREF WavesLightColour() { return RGB(255, 200, 90); }
