// waves.exe: a small hosted program of our own. A sea at dusk, drawn with
// GDI into a back buffer, that takes its parameters from the .cfg file beside
// it the way any hosted program should (see samples/README.md).
//
// User values it understands: Speed=<1..10> (default 3), Text=<a line to show>.
// Up and Down, when the saver passes them on, change the speed. On a saver
// that shows it on every monitor, each one names its monitor (SS_Monitor)
// in the sky.
#include <windows.h>
#include <imm.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Leading digits as an int; out-of-range text gives the nearest end rather
// than atoi's undefined result.
int ToInt(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

struct Parameters {
    char mode = 0;       // 'S' full screen, 'P' preview, 0 started by hand (no .cfg)
    int sound = 2;       // 0 always, 1 on this start only, 2 never
    int runCount = 0;    // 1 on the first start of a saver run, then 2, 3, ...
    int monitor = 0;     // SS_Monitor: 1 the primary, 2, 3, ... the others; 0 not told
    bool spans = false;  // SS_Virtual: one window over every monitor
    int speed = 3;
    std::string text;
};

Parameters params;
constexpr COLORREF kMonitorColour = RGB(250, 210, 90);  // the monitor's name; no other part of the scene has it
COLORREF sunColour = RGB(255, 236, 190);

std::string ReadParameterFile() {
    char exe[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    // The saver names the file like the program with its extension replaced,
    // and the program may itself be called anything.dat.
    std::string path = exe;
    size_t dot = path.rfind('.');
    path = (dot == std::string::npos ? path : path.substr(0, dot)) + ".cfg";
    std::string text;
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char block[1024];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) text.append(block, got);
    CloseHandle(file);
    return text;
}

void ParseParameters(const std::string& text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('&', begin);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(begin, end - begin);
        begin = end + 1;
        size_t equals = pair.find('=');
        if (equals == std::string::npos) continue;
        std::string name = pair.substr(0, equals), value = pair.substr(equals + 1);
        if (name == "SS_Mode" && !value.empty())
            params.mode = value[0];
        else if (name == "SS_Sound")
            params.sound = ToInt(value);
        else if (name == "SS_RunCount")
            params.runCount = ToInt(value);
        else if (name == "SS_Monitor")
            params.monitor = ToInt(value);
        else if (name == "SS_Virtual")
            params.spans = true;
        else if (name == "Speed")
            params.speed = ToInt(value);
        else if (name == "Text")
            params.text = value;
    }
    if (params.speed < 1) params.speed = 1;
    if (params.speed > 10) params.speed = 10;
}

// The scene: everything is a function of the client size and the sea's clock,
// so a preview pane of any size shows the same picture, only smaller.
class Scene {
public:
    ~Scene() { FreeBuffer(); }

    void Resize(int width, int height) {
        wantedWidth_ = width > 0 ? width : 1;
        wantedHeight_ = height > 0 ? height : 1;
    }

    // Draws the frame into the back buffer and copies it to the window in one go.
    void Draw(HDC target, double clock) {
        if (!dc_ || width_ != wantedWidth_ || height_ != wantedHeight_) MakeBuffer(target);
        const int horizon = height_ * 2 / 5;
        DrawSky(horizon);
        DrawMoon(horizon, clock);
        // Back to front: far waves are small, slow and pale; near ones large and dark.
        const int layers = 6;
        for (int i = 0; i < layers; ++i) {
            double depth = static_cast<double>(i) / (layers - 1);
            int base = horizon + static_cast<int>((height_ - horizon) * (0.05 + 0.9 * depth * depth));
            double amplitude = height_ * (0.008 + 0.035 * depth);
            double waveLength = width_ * (0.12 + 0.25 * depth);
            COLORREF colour = RGB(40 - 30 * depth, 110 - 70 * depth, 150 - 60 * depth);
            DrawWave(base, amplitude, waveLength, clock * (0.6 + 0.8 * depth), i * 1.7, colour, i == layers - 1);
        }
        DrawShimmer(horizon, clock);
        DrawTexts(horizon, clock);
        BitBlt(target, 0, 0, width_, height_, dc_, 0, 0, SRCCOPY);
    }

private:
    void MakeBuffer(HDC reference) {
        FreeBuffer();
        width_ = wantedWidth_;
        height_ = wantedHeight_;
        dc_ = CreateCompatibleDC(reference);
        bitmap_ = CreateCompatibleBitmap(reference, width_, height_);
        oldBitmap_ = SelectObject(dc_, bitmap_);
        int textHeight = height_ / 9 > 12 ? height_ / 9 : 12;
        font_ = CreateFontA(-textHeight, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
        int smallHeight = height_ / 40 > 9 ? height_ / 40 : 9;
        smallFont_ =
            CreateFontA(-smallHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
    }

    void FreeBuffer() {
        if (dc_) {
            SelectObject(dc_, oldBitmap_);
            DeleteDC(dc_);
        }
        if (bitmap_) DeleteObject(bitmap_);
        if (font_) DeleteObject(font_);
        if (smallFont_) DeleteObject(smallFont_);
        dc_ = nullptr;
        bitmap_ = nullptr;
        font_ = smallFont_ = nullptr;
    }

    void Fill(const RECT& rect, COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc_, &rect, brush);
        DeleteObject(brush);
    }

    void DrawSky(int horizon) {
        const int bands = 48;
        for (int i = 0; i < bands; ++i) {
            double f = static_cast<double>(i) / (bands - 1);
            RECT band{0, horizon * i / bands, width_, horizon * (i + 1) / bands + 1};
            Fill(band, RGB(12 + 200 * f * f, 18 + 90 * f * f, 60 + 40 * f));
        }
        RECT sea{0, horizon, width_, height_};
        Fill(sea, RGB(45, 120, 160));
    }

    void DrawMoon(int horizon, double clock) {
        int radius = height_ / 14 > 3 ? height_ / 14 : 3;
        int x = width_ * 7 / 10;
        int y = horizon / 3 + static_cast<int>(horizon * 0.04 * std::sin(clock * 0.05));
        HBRUSH brush = CreateSolidBrush(sunColour);
        HGDIOBJ oldBrush = SelectObject(dc_, brush);
        HGDIOBJ oldPen = SelectObject(dc_, GetStockObject(NULL_PEN));
        Ellipse(dc_, x - radius, y - radius, x + radius, y + radius);
        SelectObject(dc_, oldPen);
        SelectObject(dc_, oldBrush);
        DeleteObject(brush);
    }

    void DrawWave(int base, double amplitude, double waveLength, double phase, double offset, COLORREF colour,
                  bool foam) {
        const int step = width_ / 160 > 2 ? width_ / 160 : 2;
        POINT points[2 + 1024];
        int count = 0;
        for (int x = 0; count < 1024 && x <= width_ + step; x += step) {
            double u = x / waveLength * 6.2832;
            double y = std::sin(u + phase + offset) + 0.35 * std::sin(2.3 * u - 1.3 * phase + offset) +
                       0.15 * std::sin(5.1 * u + 2.1 * phase);
            points[count++] = POINT{x, base - static_cast<LONG>(amplitude * y)};
        }
        POINT crest[1024];
        for (int i = 0; i < count; ++i) crest[i] = points[i];
        points[count++] = POINT{width_ + step, height_};
        points[count++] = POINT{0, height_};
        HBRUSH brush = CreateSolidBrush(colour);
        HGDIOBJ oldBrush = SelectObject(dc_, brush);
        HGDIOBJ oldPen = SelectObject(dc_, GetStockObject(NULL_PEN));
        Polygon(dc_, points, count);
        SelectObject(dc_, oldBrush);
        DeleteObject(brush);
        HPEN pen = CreatePen(PS_SOLID, foam ? 2 : 1, foam ? RGB(200, 230, 240) : RGB(90, 160, 190));
        SelectObject(dc_, pen);
        Polyline(dc_, crest, count - 2);
        SelectObject(dc_, oldPen);
        DeleteObject(pen);
    }

    // The moon's path on the water: short pale streaks that widen towards the viewer.
    void DrawShimmer(int horizon, double clock) {
        const int x = width_ * 7 / 10;
        const int rows = 18;
        HPEN pen = CreatePen(PS_SOLID, height_ > 300 ? 2 : 1, RGB(230, 220, 180));
        HGDIOBJ oldPen = SelectObject(dc_, pen);
        for (int i = 0; i < rows; ++i) {
            double f = static_cast<double>(i) / rows;
            int y = horizon + 2 + static_cast<int>((height_ - horizon) * 0.6 * f * f);
            double flicker = 0.5 + 0.5 * std::sin(clock * 2.0 + i * 2.4);
            int half = static_cast<int>(width_ * (0.01 + 0.05 * f) * flicker);
            int drift = static_cast<int>(width_ * 0.01 * std::sin(clock * 0.7 + i));
            if (half < 1) continue;
            MoveToEx(dc_, x + drift - half, y, nullptr);
            LineTo(dc_, x + drift + half, y);
        }
        SelectObject(dc_, oldPen);
        DeleteObject(pen);
    }

    void DrawTexts(int horizon, double clock) {
        SetBkMode(dc_, TRANSPARENT);
        if (!params.text.empty()) {
            HGDIOBJ oldFont = SelectObject(dc_, font_);
            int bob = static_cast<int>(height_ * 0.01 * std::sin(clock * 0.8));
            RECT rect{0, horizon - height_ / 5 + bob, width_, horizon + bob};
            OffsetRect(&rect, 2, 2);
            SetTextColor(dc_, RGB(10, 20, 40));
            DrawTextA(dc_, params.text.c_str(), -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            OffsetRect(&rect, -2, -2);
            SetTextColor(dc_, RGB(250, 250, 255));
            DrawTextA(dc_, params.text.c_str(), -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc_, oldFont);
        }
        if (params.monitor > 0) {
            // Which monitor this is, high in the sky: one program per monitor tells them apart.
            char line[32];
            if (params.spans)
                snprintf(line, sizeof line, "Every monitor");
            else
                snprintf(line, sizeof line, "Monitor %d", params.monitor);
            HGDIOBJ oldFont = SelectObject(dc_, font_);
            RECT rect{0, height_ / 40, width_, horizon / 2};
            SetTextColor(dc_, kMonitorColour);
            DrawTextA(dc_, line, -1, &rect, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc_, oldFont);
        }
        if (params.runCount > 0) {
            // The start number, kept small and dim in a corner.
            char line[32];
            snprintf(line, sizeof line, "%d", params.runCount);
            HGDIOBJ oldFont = SelectObject(dc_, smallFont_);
            RECT rect{0, 0, width_ - 4, height_ - 2};
            SetTextColor(dc_, RGB(20, 50, 80));
            DrawTextA(dc_, line, -1, &rect, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc_, oldFont);
        }
    }

    int wantedWidth_ = 1, wantedHeight_ = 1;
    int width_ = 0, height_ = 0;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    HFONT font_ = nullptr, smallFont_ = nullptr;
};

Scene scene;
double seaClock = 0;  // seconds of sea time; the speed scales it
DWORD lastTick = 0;

LRESULT CALLBACK WavesProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        // Also after the saver has moved the window into a preview pane. The
        // buffer is made later: under Wine, GDI work inside CreateWindowEx can
        // let the saver's idle wait end before the window can be found.
        scene.Resize(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_TIMER: {
        DWORD now = GetTickCount();
        seaClock += (now - lastTick) / 1000.0 * params.speed * 0.5;
        lastTick = now;
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    }
    case WM_ERASEBKGND: return 1;  // the back buffer covers every pixel
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        scene.Draw(dc, seaClock);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_APP: MessageBeep(MB_ICONASTERISK); return 0;
    case WM_KEYDOWN:
        if (wParam == VK_UP && params.speed < 10) ++params.speed;
        if (wParam == VK_DOWN && params.speed > 1) --params.speed;
        return 0;
    case WM_DESTROY:
        KillTimer(window, 1);
        PostQuitMessage(0);
        return 0;
    }
    // WM_CLOSE from the saver reaches DefWindowProcA, which destroys the window.
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// The parameters keep the names of its declaration in <winbase.h>.
#ifdef SCRKIT_FOLDER_SAMPLE
// The folder form of the sample: its caption comes from data\caption.txt
// beside the program, found by the program's own path as programs find their
// data, and its sun's colour from waves-lights.dll, which the system loads
// from the program's folder before WinMain runs.
extern "C" __declspec(dllimport) COLORREF WavesLightColour();

bool ReadCaption(std::string& caption) {
    char exe[MAX_PATH] = "";
    DWORD length = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    std::string path = exe;
    path = path.substr(0, path.rfind('\\') + 1) + "data\\caption.txt";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char text[256];
    DWORD got = 0;
    bool read = ReadFile(file, text, sizeof text - 1, &got, nullptr) && got > 0;
    CloseHandle(file);
    caption.assign(text, got);
    while (!caption.empty() && (caption.back() == '\n' || caption.back() == '\r')) caption.pop_back();
    return read;
}
#endif

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int nShowCmd) {
    ParseParameters(ReadParameterFile());
#ifdef SCRKIT_FOLDER_SAMPLE
    // Without its data it has nothing to show: no window, which the saver reports.
    std::string caption;
    if (!ReadCaption(caption)) return 2;
    if (params.text.empty()) params.text = caption;
    sunColour = WavesLightColour();
#endif

    // No input method: Wine gives a thread that uses one a hidden top-level
    // "IME" window of its own, which a saver looking for our first window could take.
    ImmDisableIME(GetCurrentThreadId());

    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WavesProc;
    windowClass.hInstance = hInstance;
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    windowClass.lpszClassName = "scrkitWaves";
    if (!RegisterClassA(&windowClass)) return 1;

    // The window must exist before the first wait for input: the saver looks
    // for it as soon as the program is idle.
    HWND window;
    if (params.mode == 'S') {
        window = CreateWindowExA(0, "scrkitWaves", "Waves", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                 GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, hInstance, nullptr);
    } else if (params.mode == 'P') {
        // Started hidden at the pane's size; the saver makes it a child of the pane.
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        GetStartupInfoA(&startup);
        bool sized = startup.dwFlags & STARTF_USESIZE;
        window = CreateWindowExA(0, "scrkitWaves", "Waves", WS_POPUP, 0, 0, sized ? startup.dwXSize : 152,
                                 sized ? startup.dwYSize : 112, nullptr, nullptr, hInstance, nullptr);
    } else {
        window = CreateWindowExA(0, "scrkitWaves", "Waves", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 800, 600, nullptr,
                                 nullptr, hInstance, nullptr);
    }
    if (!window) return 1;
    ShowWindow(window, nShowCmd);
    lastTick = GetTickCount();
    SetTimer(window, 1, 33, nullptr);

    // 0: sound is always welcome; 1: on this start only (the saver passes 2 on
    // the restarts that follow); 2: stay silent. Our only sound is a greeting,
    // played once the loop runs, so it never delays the saver's idle wait.
    if (params.mode && (params.sound == 0 || params.sound == 1)) PostMessageA(window, WM_APP, 0, 0);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
