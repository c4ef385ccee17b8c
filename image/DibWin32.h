#pragma once
// The image library's Win32 side: its own file handle, the file and resource
// loaders, the screen's colour facts, palettes that keep the system's
// reserved colours, and drawing.
#include <windows.h>

#include "Dib.h"
#include "Ditherer.h"
#include "Quantizer.h"

struct FileHandle {
    HANDLE handle;
};

FileHandle* FileOpenRead(const char* path, DWORD access, DWORD share);
int FileRead(FileHandle* file, void* buffer, DWORD count);
DWORD FileSeek(FileHandle* file, LONG distance, DWORD method);
void FileClose(FileHandle* file);
BOOL FileDelete(const char* path);

int DibLoadFromHandle(cDib* dib, FileHandle* file);
int DibLoadResource(cDib* dib, HINSTANCE instance, const char* name);
int DibLoadFile(cDib* dib, const char* path);

int DeviceColorCount();
// Reads what the screen offers for palettes.
void DisplayQuery(cDisplay* display);
LOGPALETTE* NewLogPalette(int reserve, int entries, int* reservedCount);
int QuantInit(cQuantizer* q, int depth, int colorCount);
LOGPALETTE* QuantBuildPalette(cQuantizer* q, int entries, int reserve);
LOGPALETTE* QuantAddColorTable(cQuantizer* q, const RGBQUAD* table, int count, int reserve);

int DibDraw(cDib* dib, HDC hdc, int x, int y, HDC maskDC, DWORD rop);
