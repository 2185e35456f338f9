// The window. The machine runs in this thread; the window is served from its poll points: every
// few polls it looks at the wall clock, hands input on, shows a frame when the picture changed,
// queues the speaker's sound, and sleeps while the virtual clock is ahead of wall time times the
// speed factor: until the clock is due, or until input arrives.
#include "host/window.h"

#include "host/host.h"
#include "pc/floppy/floppy.h"
#include "pc/machine.h"
#include "pc/console/console.h"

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
// Wall ns between looks at the whole picture while the machine runs but nothing tells of a
// change: the palette, the mode and text-mode memory change it without a write to the planes.
constexpr uint64_t PictureCheckInterval = 100'000'000;

static SDL_Window* Window;
static SDL_Renderer* Renderer;
static SDL_Texture* ScreenTexture;
static SDL_Texture* StripTexture;
static uint32_t Frame[ScreenWidth * ScreenHeight]; // what the window shows
static uint32_t Strip[ScreenWidth * StripHeight];
static uint32_t NextFrame[ScreenWidth * ScreenHeight]; // the picture as it is now

static uint64_t WallBase, VirtualBase; // the pair of times the pacing counts from
static uint64_t LastCheck;             // virtual time of the last look at the wall clock
static uint32_t PollsSinceCheck;

// What the last frame was made from: a frame is shown only where something may have changed the
// picture since.
struct StripState {
    uint8_t lamp[2];
    const Diskette* diskette[2];
    std::string path[2];
    bool writeProtected[2];
    DriveKind kind[2];
    const char* device[2]; // the kind of a real drive behind the virtual one
};
static uint64_t LastFrame, LastEvents;     // wall times of the last look at the picture, the events
static uint64_t LastLook, LastLookVirtual; // the last full look at the picture, wall and virtual
static uint64_t SeenVideoWrites;
static bool SeenPointerShown;
static uint16_t SeenPointerX, SeenPointerY;
static StripState ShownStrip;
static bool MustShow; // the window needs its picture again (opened, uncovered, resized)
static bool FramePending;

static uint64_t wallNow() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

bool windowIsOpen() {
    return Window != nullptr;
}

std::string windowRendererName() {
    SDL_RendererInfo info;
    return Renderer && SDL_GetRendererInfo(Renderer, &info) == 0 ? info.name : "";
}

// SDL's software renderer unless --renderer or else SDL_RENDER_DRIVER names one ("auto":
// SDL's own first choice). A 640 x 480 picture scaled by whole pixels needs no GPU, and
// without one SDL's first choice is a software OpenGL: four times the memory and a thread a
// core for the same picture.
static SDL_Renderer* createRenderer(SDL_Window* window, std::string& reason) {
    std::string name = Options.renderer;
    const char* environment = SDL_getenv("SDL_RENDER_DRIVER");
    if (name.empty() && environment && *environment) name = environment;
    // The software renderer draws into the window's surface, which SDL would otherwise make a
    // texture of its first choice of renderer: the X server's shared memory it is.
    if (name.empty() || SDL_strcasecmp(name.c_str(), "software") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (name.empty()) {
        // Where a video driver has no window surface to draw into, SDL's first choice it is.
        SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        return r ? r : SDL_CreateRenderer(window, -1, 0);
    }
    if (name == "auto") {
        SDL_Renderer* r = SDL_CreateRenderer(window, -1, 0);
        return r ? r : SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    std::string known;
    for (int i = 0; i < SDL_GetNumRenderDrivers(); i++) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) != 0) continue;
        if (SDL_strcasecmp(info.name, name.c_str()) == 0) {
            SDL_Renderer* r = SDL_CreateRenderer(window, i, 0);
            if (!r) reason = "renderer " + name + ": " + SDL_GetError();
            return r;
        }
        known += (known.empty() ? "" : ", ") + std::string(info.name);
    }
    reason = "no renderer named " + name + " (there are: " + known + ", auto)";
    return nullptr;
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
    if (Window) Renderer = createRenderer(Window, reason);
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
        if (reason.empty()) reason = SDL_GetError();
        windowClose();
        return false;
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    windowAudioOpen();
    // The pacing counts from here, after the devices took their time to open.
    WallBase = LastFrame = LastEvents = LastLook = wallNow();
    VirtualBase = LastCheck = pcNow();
    LastLookVirtual = UINT64_MAX;
    MustShow = true;
    FramePending = false;
    return true;
}

void windowClose() {
    windowAudioClose();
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

// The activity lamp: bright while the head moves or transfers, dim with the motor on.
static uint8_t lampOf(uint8_t drive) {
    return driveBusy(drive) ? 2 : driveMotorOn(drive) ? 1 : 0;
}

static StripState stripState() {
    StripState s;
    for (uint8_t d = 0; d < 2; d++) {
        s.lamp[d] = lampOf(d);
        s.diskette[d] = DriveDiskette[d];
        s.path[d] = DriveDiskette[d] ? DriveDiskette[d]->path : std::string();
        s.writeProtected[d] = DriveDiskette[d] && DriveDiskette[d]->writeProtected;
        s.kind[d] = Machine.driveKind[d];
        s.device[d] = driveDeviceKind(d);
    }
    return s;
}

// Has the strip's state changed since it was shown? Compares without copying the names.
static bool stripChanged() {
    for (uint8_t d = 0; d < 2; d++) {
        const Diskette* diskette = DriveDiskette[d];
        if (ShownStrip.lamp[d] != lampOf(d) || ShownStrip.diskette[d] != diskette ||
            ShownStrip.kind[d] != Machine.driveKind[d] ||
            ShownStrip.device[d] != driveDeviceKind(d) ||
            ShownStrip.writeProtected[d] != (diskette && diskette->writeProtected) ||
            (diskette && ShownStrip.path[d] != diskette->path))
            return true;
    }
    return false;
}

std::string windowDriveLabel(uint8_t d, bool& protect) {
    std::string text = d == 0 ? "A: " : "B: ";
    const Diskette* diskette = DriveDiskette[d];
    const char* device = driveDeviceKind(d);
    protect = false;
    if (Machine.driveKind[d] == DriveNone) {
        text += "no drive";
    } else if (device) {
        // a real drive: its kind and device, and whether a diskette is in it
        text += std::string(device) + " " + driveDevicePath(d) + (diskette ? "" : " (empty)");
        protect = diskette && diskette->writeProtected;
    } else if (!diskette) {
        text += "empty";
    } else {
        text += diskette->path.empty() ? "(new diskette)" : baseName(diskette->path);
        protect = diskette->writeProtected;
    }
    return text;
}

static void drawStrip() {
    stripBox(0, 0, ScreenWidth, StripHeight, StripBackground);
    stripBox(ScreenWidth / 2, 2, ScreenWidth / 2 + 1, StripHeight - 2, StripDim);
    for (uint8_t d = 0; d < 2; d++) {
        int x = d * ScreenWidth / 2 + 8;
        static const uint32_t Lamps[3] = {0xff202820, 0xff208020, 0xff40ff40};
        uint32_t lamp = Lamps[lampOf(d)];
        stripBox(x, 5, x + 12, 15, 0xff101010);
        stripBox(x + 1, 6, x + 11, 14, lamp);
        const Diskette* diskette = DriveDiskette[d];
        bool protect = false;
        const char* device = driveDeviceKind(d);
        std::string text = windowDriveLabel(d, protect);
        int room = (ScreenWidth / 2 - 24 - 8) / 8 - (protect ? 5 : 0);
        if (int(text.size()) > room) text = text.substr(0, size_t(room - 1)) + "\xaf"; // »: cut
        stripText(x + 18, 2, text, diskette ? StripText : StripDim, room);
        if (device) stripBox(x + 1, 16, x + 11, 17, 0xff40c0ff); // a mark under the lamp: real
        if (protect)
            stripText(d * ScreenWidth / 2 + ScreenWidth / 2 - 8 - 32, 2, "[WP]", 0xffffc040, 4);
    }
}

// --- frames and pacing ------------------------------------------------------------------------

// Puts the textures on the window.
static void drawTextures() {
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_Rect screen = {0, 0, ScreenWidth, ScreenHeight};
    SDL_Rect strip = {0, ScreenHeight, ScreenWidth, StripHeight};
    SDL_RenderCopy(Renderer, ScreenTexture, nullptr, &screen);
    SDL_RenderCopy(Renderer, StripTexture, nullptr, &strip);
}

static void notePicture() {
    SeenVideoWrites = vgaMemoryWrites();
    SeenPointerShown = mousePointerShown();
    SeenPointerX = mousePointerX();
    SeenPointerY = mousePointerY();
    ShownStrip = stripState();
}

static void render() {
    vgaRender(Frame);
    if (windowOverlay) windowOverlay(Frame);
    drawStrip();
    notePicture();
    SDL_UpdateTexture(ScreenTexture, nullptr, Frame, ScreenWidth * 4);
    SDL_UpdateTexture(StripTexture, nullptr, Strip, ScreenWidth * 4);
    drawTextures();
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

// May the picture differ from the one shown? Writes to the planes, the pointer and the strip
// tell at once; anything else (the palette, the mode, text-mode memory) shows at the next full
// look, once the machine has run since the last one.
static bool pictureMayHaveChanged(uint64_t wall) {
    return MustShow || vgaMemoryWrites() != SeenVideoWrites ||
           mousePointerShown() != SeenPointerShown || mousePointerX() != SeenPointerX ||
           mousePointerY() != SeenPointerY || stripChanged() ||
           (pcNow() != LastLookVirtual && wall - LastLook >= PictureCheckInterval);
}

// At most one frame in each frame interval, and only one that differs from the last.
static void serveFrame(uint64_t wall) {
    FramePending = pictureMayHaveChanged(wall);
    if (!FramePending || wall - LastFrame < FrameInterval) return;
    FramePending = false;
    LastFrame = LastLook = wall;
    LastLookVirtual = pcNow();
    vgaRender(NextFrame);
    if (windowOverlay) windowOverlay(NextFrame);
    bool screenChanged = memcmp(NextFrame, Frame, sizeof Frame) != 0;
    bool stripDiffers = stripChanged();
    notePicture();
    if (screenChanged) {
        memcpy(Frame, NextFrame, sizeof Frame);
        SDL_UpdateTexture(ScreenTexture, nullptr, Frame, ScreenWidth * 4);
    }
    if (stripDiffers) {
        drawStrip();
        SDL_UpdateTexture(StripTexture, nullptr, Strip, ScreenWidth * 4);
    }
    if (screenChanged || stripDiffers || MustShow) {
        drawTextures();
        SDL_RenderPresent(Renderer);
    }
    MustShow = false;
}

static void handleEvent(const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
        if (windowClosed) windowClosed();
        exit(255); // nobody to power the machine off: end as an aborted run
    }
    if (event.type == SDL_WINDOWEVENT) MustShow = true; // uncovered, resized, shown again
    if (windowEvent) windowEvent(event);
}

static void pumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handleEvent(event);
}

// Sleeps for up to the given wall time, or until the window has an event; true when one came
// (then all that are there are handled).
static bool waitForEvent(uint64_t nanoseconds) {
    SDL_Event event;
    int milliseconds = int(std::min<uint64_t>(nanoseconds / 1'000'000, 1000));
    if (!SDL_WaitEventTimeout(&event, std::max(1, milliseconds))) return false;
    handleEvent(event);
    pumpEvents();
    return true;
}

void windowPoll() {
    if (!Window) return;
    // Most polls only count: the wall clock is read every 64 polls or after a virtual
    // millisecond, whichever comes first.
    uint64_t now = pcNow();
    if (++PollsSinceCheck < 64 && now - LastCheck < 1'000'000) return;
    PollsSinceCheck = 0;
    LastCheck = now;
    windowAudioServe();
    uint64_t wall = wallNow();
    if (wall - LastEvents >= FrameInterval) {
        pumpEvents();
        LastEvents = wall;
    }
    serveFrame(wall);
    double speed = Options.speed;
    if (speed <= 0) return; // as fast as it goes: never wait
    for (;;) {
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
        // Nothing happens on the machine before its clock is due, so the thread sleeps until
        // then; a change it made just now is shown when its frame is due, and input ends the
        // sleep at once, for the program to take.
        uint64_t sleep = ahead;
        if (FramePending && LastFrame + FrameInterval > wall)
            sleep = std::min(sleep, LastFrame + FrameInterval - wall);
        bool input = waitForEvent(sleep);
        wall = wallNow();
        if (input) LastEvents = wall;
        serveFrame(wall);
        if (input) return;
    }
}
