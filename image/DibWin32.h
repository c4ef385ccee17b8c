#pragma once
// The image library's Win32 side: its own file handle, the file and resource
// loaders, the screen's colour facts, palettes that keep the system's
// reserved colours, and drawing.
#include <windows.h>

#include "Dib.h"
#include "Ditherer.h"
#include "Quantizer.h"
#include "UniqueHandle.h"

// The library's file reference: a heap block that holds one Win32 file
// handle. FileClose closes the handle and frees the block; a caller keeps
// the reference in a UniqueImageFile.
struct FileHandle {
    HANDLE handle;
};

FileHandle* FileOpenRead(const char* path, DWORD access, DWORD share);
int FileRead(FileHandle* file, void* buffer, DWORD count);
DWORD FileSeek(FileHandle* file, LONG distance, DWORD method);
void FileClose(FileHandle* file);

namespace handle_traits {
struct ImageFile {
    using Type = FileHandle*;
    static Type Empty() { return nullptr; }
    static void Close(Type file) { FileClose(file); }
};
}  // namespace handle_traits
using UniqueImageFile = UniqueHandle<handle_traits::ImageFile>;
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
