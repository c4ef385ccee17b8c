#include "DibWin32.h"

#include <cstring>

namespace {

// Fits FileRead to the cDibReader callback; the -1 of a failed read widens to the -1 the loader
// expects.
int64_t ReadFileHandle(void* context, void* buffer, uint32_t count) {
    return FileRead(static_cast<FileHandle*>(context), buffer, count);
}

}  // namespace

FileHandle* FileOpenRead(const char* path, DWORD access, DWORD share) {
    UniqueImageFile file(static_cast<FileHandle*>(MemAllocZeroed(sizeof(FileHandle))));
    if (!file) return nullptr;
    file.get()->handle = CreateFileA(path, access, share, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.get()->handle == INVALID_HANDLE_VALUE) return nullptr;  // the holder goes, the error stays
    return file.release();
}

// A count shorter than asked, or 0 at the end of the file, is still a success.
int FileRead(FileHandle* file, void* buffer, DWORD count) {
    DWORD done = 0;
    if (!ReadFile(file->handle, buffer, count, &done, nullptr)) return -1;
    return static_cast<int>(done);
}

DWORD FileSeek(FileHandle* file, LONG distance, DWORD method) {
    return SetFilePointer(file->handle, distance, nullptr, method);
}

void FileClose(FileHandle* file) {
    if (!file) return;
    // The handle is copied out before its block is freed; the guard closes it on leaving the
    // function.
    UniqueFileHandle handle(file->handle);
    MemFree(file);
}

BOOL FileDelete(const char* path) { return DeleteFileA(path); }

int DibLoadFromHandle(cDib* dib, FileHandle* file) {
    cDibReader reader{file, ReadFileHandle};
    return DibLoadFromReader(dib, &reader, true, true);
}

int DibLoadFile(cDib* dib, const char* path) {
    // The old pointer is overwritten, not freed, so an earlier picture must be released first.
    // Progress is set before the open, so a failed open reads 0 of 65536.
    dib->bits = nullptr;
    dib->progress = 0;
    dib->progressTotal = 65536;
    const UniqueImageFile file(FileOpenRead(path, GENERIC_READ, FILE_SHARE_READ));
    if (!file) return DIBERR_OPEN;
    return DibLoadFromHandle(dib, file.get());
}

int DibLoadResource(cDib* dib, HINSTANCE instance, const char* name) {
    // A bitmap resource starts at its info header, with no file header before it, so it goes to
    // the packed loader.
    HRSRC info = FindResourceA(instance, name, reinterpret_cast<LPCSTR>(RT_BITMAP));
    if (!info) return DIBERR_RESOURCE;
    HGLOBAL loaded = LoadResource(instance, info);
    if (!loaded) return DIBERR_RESOURCE;
    // The resource's own size bounds every read of it. A loaded resource
    // stays with the module: Win32 has nothing to free (FreeResource does nothing).
    return DibLoadFromBytes(dib, LockResource(loaded), SizeofResource(instance, info), nullptr);
}

int DeviceColorCount() {
    WindowDC screen(nullptr);
    return (GetDeviceCaps(screen.get(), RASTERCAPS) & RC_PALETTE) ? GetDeviceCaps(screen.get(), SIZEPALETTE)
                                                                  : GetDeviceCaps(screen.get(), NUMCOLORS);
}

void DisplayQuery(cDisplay* display) {
    std::memset(display, 0, sizeof *display);
    WindowDC dc(nullptr);
    HDC screen = dc.get();
    display->hasPalette = (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0;
    display->colorCount = display->hasPalette ? GetDeviceCaps(screen, SIZEPALETTE) : GetDeviceCaps(screen, NUMCOLORS);
    if (display->hasPalette) {
        display->reservedCount = GetDeviceCaps(screen, NUMRESERVED);
        GetSystemPaletteEntries(screen, 0, 256, display->systemPalette);
    }
}

LOGPALETTE* NewLogPalette(int reserve, int entries, int* reservedCount) {
    // Without reserve the record stays unfilled and null is passed in its place, so nothing reads
    // it.
    cDisplay display;
    if (reserve) DisplayQuery(&display);
    return NewLogPaletteFor(reserve ? &display : nullptr, reserve, entries, reservedCount);
}

int QuantInit(cQuantizer* q, int depth, int colorCount) {
    cDisplay display{};
    if (colorCount == 0) display.colorCount = DeviceColorCount();
    return QuantInitFor(q, &display, depth, colorCount);
}

LOGPALETTE* QuantBuildPalette(cQuantizer* q, int entries, int reserve) {
    cDisplay display;
    if (reserve) DisplayQuery(&display);
    return QuantBuildPaletteFor(q, reserve ? &display : nullptr, entries, reserve);
}

LOGPALETTE* QuantAddColorTable(cQuantizer* q, const RGBQUAD* table, int count, int reserve) {
    cDisplay display;
    if (reserve) DisplayQuery(&display);
    return QuantAddColorTableFor(q, reserve ? &display : nullptr, table, count, reserve);
}

// rop counts for opaque pictures and when the mask or maskDC is null; the other transparent paths
// choose their own operations. The cast to BITMAPINFO works because colors follows header
// directly. A transparent picture of 8 bits or fewer has its colors table overwritten here, and
// the image table stays in it afterwards.
int DibDraw(cDib* dib, HDC hdc, int x, int y, HDC maskDC, DWORD rop) {
    const int width = dib->header.biWidth, height = dib->header.biHeight;
    const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(&dib->header);
    auto draw = [&](DWORD op) {
        return StretchDIBits(hdc, x, y, width, height, 0, 0, width, height, dib->bits, info, dib->colorUse, op);
    };
    if (!dib->transparent) return draw(rop);

    if (dib->header.biBitCount <= 8) {
        // Opaque pixels to black over the background, then the picture added
        // with black where it is transparent.
        std::memcpy(dib->colors, DibMaskColors(dib), sizeof dib->colors);
        draw(SRCAND);
        std::memcpy(dib->colors, DibImageColors(dib), sizeof dib->colors);
        return draw(SRCPAINT);
    }

    HBITMAP mask = static_cast<HBITMAP>(DibMaskBitmap(dib));
    if (!mask || !maskDC) return draw(rop);
    SelectedObject selected(maskDC, mask);
    // Take a picture pixel S over background D, transparent colour T, and the default black text
    // and white background in hdc. A clear mask bit gives 0, then S, then S again. A set bit gives
    // D, then D ^ S, then D ^ S ^ T, which is D because S equals T.
    BitBlt(hdc, x, y, width, height, maskDC, 0, 0, SRCAND);
    int result = draw(SRCINVERT);
    // The mask's set bits become the transparent colour, cancelling the
    // picture there; its clear bits become black, keeping the picture.
    COLORREF oldBack = SetBkColor(hdc, dib->transparentColor);
    COLORREF oldText = SetTextColor(hdc, RGB(0, 0, 0));
    BitBlt(hdc, x, y, width, height, maskDC, 0, 0, SRCINVERT);
    SetBkColor(hdc, oldBack);
    SetTextColor(hdc, oldText);
    return result;
}
