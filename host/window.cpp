// The window. The machine runs in this thread; the window is served from its poll points: every
// few polls it looks at the wall clock, shows a frame when one is due, hands input on, and sleeps
// while the virtual clock is ahead of wall time times the speed factor.
#include "host/window.h"

#include "host/host.h"
#include "pc/diskette.h"
#include "pc/drives.h"
#include "pc/machine.h"
#include "pc/vga.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

void (*windowEvent)(const SDL_Event& event) = nullptr;
void (*windowOverlay)(uint32_t* argb) = nullptr;
void (*windowClosed)() = nullptr;

constexpr int ScreenWidth = 640, ScreenHeight = 480;
constexpr int StripHeight = 20;                // the drives' status strip, in screen pixels
constexpr uint64_t FrameInterval = 16'666'667; // ns of wall time: 60 frames a second
constexpr uint64_t MaxLag = 250'000'000;       // wall ns behind which the pacing starts afresh

static SDL_Window* Window;
static SDL_Renderer* Renderer;
static SDL_Texture* ScreenTexture;
static SDL_Texture* StripTexture;
static uint32_t Frame[ScreenWidth * ScreenHeight];
static uint32_t Strip[ScreenWidth * StripHeight];

static uint64_t WallBase, VirtualBase; // the pair of times the pacing counts from
static uint64_t LastPresent;
static uint64_t LastCheck; // virtual time of the last look at the wall clock
static uint32_t PollsSinceCheck;

static uint64_t wallNow() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

bool windowIsOpen() {
    return Window != nullptr;
}

bool windowOpen(std::string& reason) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        reason = SDL_GetError();
        return false;
    }
    // With no display SDL falls back to drivers that draw nowhere; that is a headless run,
    // unless someone asked for such a driver by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy")) && !asked) {
        reason = "no display";
        SDL_Quit();
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0"); // whole pixels, no smearing
    // The largest whole scale that fits nine tenths of the desktop. Mode 12h has square pixels
    // on a 4:3 monitor, so one factor serves both directions.
    int scale = 1;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
        scale = std::max(1, std::min(mode.w * 9 / 10 / ScreenWidth,
                                     mode.h * 9 / 10 / (ScreenHeight + StripHeight)));
    Window = SDL_CreateWindow("FLOXBERG", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              ScreenWidth * scale, (ScreenHeight + StripHeight) * scale,
                              SDL_WINDOW_RESIZABLE);
    if (Window) Renderer = SDL_CreateRenderer(Window, -1, 0);
    if (Window && !Renderer) Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_SOFTWARE);
    if (Renderer) {
        // A resized window keeps whole-pixel scaling and the aspect, with black bars.
        SDL_RenderSetLogicalSize(Renderer, ScreenWidth, ScreenHeight + StripHeight);
        SDL_RenderSetIntegerScale(Renderer, SDL_TRUE);
        ScreenTexture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STREAMING, ScreenWidth, ScreenHeight);
        StripTexture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, ScreenWidth, StripHeight);
    }
    if (!ScreenTexture || !StripTexture) {
        reason = SDL_GetError();
        windowClose();
        return false;
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    WallBase = LastPresent = wallNow();
    VirtualBase = LastCheck = pcNow();
    return true;
}

void windowClose() {
    if (StripTexture) SDL_DestroyTexture(StripTexture);
    if (ScreenTexture) SDL_DestroyTexture(ScreenTexture);
    if (Renderer) SDL_DestroyRenderer(Renderer);
    if (Window) SDL_DestroyWindow(Window);
    StripTexture = ScreenTexture = nullptr;
    Renderer = nullptr;
    Window = nullptr;
    SDL_Quit();
}

// --- the status strip -------------------------------------------------------------------------

constexpr uint32_t StripBackground = 0xff303038, StripText = 0xffd0d0d0, StripDim = 0xff808088;

static void stripText(int x, int y, const std::string& text, uint32_t colour, int maxChars) {
    const uint8_t* font = vgaFont();
    for (int i = 0; i < int(text.size()) && i < maxChars; i++) {
        const uint8_t* glyph = font + uint8_t(text[size_t(i)]) * 16;
        for (int r = 0; r < 16 && y + r < StripHeight; r++)
            for (int b = 0; b < 8; b++)
                if (glyph[r] & (0x80 >> b)) Strip[(y + r) * ScreenWidth + x + i * 8 + b] = colour;
    }
}

static void stripBox(int x0, int y0, int x1, int y1, uint32_t colour) {
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            Strip[y * ScreenWidth + x] = colour;
}

static std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static void drawStrip() {
    stripBox(0, 0, ScreenWidth, StripHeight, StripBackground);
    stripBox(ScreenWidth / 2, 2, ScreenWidth / 2 + 1, StripHeight - 2, StripDim);
    for (uint8_t d = 0; d < 2; d++) {
        int x = d * ScreenWidth / 2 + 8;
        // The activity lamp: bright while the head moves or transfers, dim with the motor on.
        uint32_t lamp = driveBusy(d) ? 0xff40ff40 : driveMotorOn(d) ? 0xff208020 : 0xff202820;
        stripBox(x, 5, x + 12, 15, 0xff101010);
        stripBox(x + 1, 6, x + 11, 14, lamp);
        std::string text = d == 0 ? "A: " : "B: ";
        const Diskette* diskette = DriveDiskette[d];
        bool protect = false;
        if (Machine.driveKind[d] == DriveNone)
            text += "no drive";
        else if (!diskette)
            text += "empty";
        else {
            text += diskette->path.empty() ? "(new diskette)" : baseName(diskette->path);
            protect = diskette->writeProtected;
        }
        int room = (ScreenWidth / 2 - 24 - 8) / 8 - (protect ? 5 : 0);
        if (int(text.size()) > room) text = text.substr(0, size_t(room - 1)) + "\xaf"; // »: cut
        stripText(x + 18, 2, text, diskette ? StripText : StripDim, room);
        if (protect)
            stripText(d * ScreenWidth / 2 + ScreenWidth / 2 - 8 - 32, 2, "[WP]", 0xffffc040, 4);
    }
}

// --- frames and pacing ------------------------------------------------------------------------

static void render() {
    vgaRender(Frame);
    if (windowOverlay) windowOverlay(Frame);
    drawStrip();
    SDL_UpdateTexture(ScreenTexture, nullptr, Frame, ScreenWidth * 4);
    SDL_UpdateTexture(StripTexture, nullptr, Strip, ScreenWidth * 4);
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_Rect screen = {0, 0, ScreenWidth, ScreenHeight};
    SDL_Rect strip = {0, ScreenHeight, ScreenWidth, StripHeight};
    SDL_RenderCopy(Renderer, ScreenTexture, nullptr, &screen);
    SDL_RenderCopy(Renderer, StripTexture, nullptr, &strip);
}

void windowPresent() {
    if (!Window) return;
    render();
    SDL_RenderPresent(Renderer);
}

bool windowReadBack(uint32_t* argb) {
    if (!Window) return false;
    render();
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(Renderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    std::vector<uint32_t> output(size_t(w) * h);
    if (SDL_RenderReadPixels(Renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, output.data(), w * 4) !=
        0)
        return false;
    SDL_RenderPresent(Renderer);
    // Where the logical screen lies in the output: the viewport at the render scale.
    SDL_Rect viewport;
    float sx = 1, sy = 1;
    SDL_RenderGetViewport(Renderer, &viewport);
    SDL_RenderGetScale(Renderer, &sx, &sy);
    for (int y = 0; y < ScreenHeight; y++)
        for (int x = 0; x < ScreenWidth; x++) {
            int ox = int((viewport.x + x + 0.5f) * sx), oy = int((viewport.y + y + 0.5f) * sy);
            if (ox < 0 || oy < 0 || ox >= w || oy >= h) return false;
            argb[y * ScreenWidth + x] = output[size_t(oy) * w + ox] | 0xff000000;
        }
    return true;
}

static void pumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            if (windowClosed) windowClosed();
            exit(255); // nobody to power the machine off: end as an aborted run
        }
        if (windowEvent) windowEvent(event);
    }
}

void windowPoll() {
    if (!Window) return;
    // Most polls only count: the wall clock is read every 64 polls or after a virtual
    // millisecond, whichever comes first.
    uint64_t now = pcNow();
    if (++PollsSinceCheck < 64 && now - LastCheck < 1'000'000) return;
    PollsSinceCheck = 0;
    LastCheck = now;
    for (;;) {
        uint64_t wall = wallNow();
        if (wall - LastPresent >= FrameInterval) {
            pumpEvents();
            windowPresent();
            LastPresent = wall;
        }
        double speed = Options.speed;
        if (speed <= 0) return;                       // as fast as it goes: never wait
        double due = double(wall - WallBase) * speed; // virtual ns that should have passed
        double done = double(now - VirtualBase);
        if (done <= due) {
            // Behind (a long host operation, a stopped process): start afresh rather than race.
            if (due - done > double(MaxLag) * speed) {
                WallBase = wall;
                VirtualBase = now;
            }
            return;
        }
        uint64_t ahead = uint64_t((done - due) / speed); // wall ns until the clock is due
        if (ahead < 1'000'000) return;
        std::this_thread::sleep_for(
            std::chrono::nanoseconds(std::min<uint64_t>(ahead, 10'000'000)));
    }
}
