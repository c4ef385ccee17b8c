// A hosted program of the smallest kind: a GUI executable for the packer to carry.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
