// ppcemu window: the device live in a window of the host. The mouse is the pen, the keyboard
// the device's keys; a script may run first, and what the person does can be recorded as a
// script that replays it.
//
// The window draws only when the panel changed: the display controller's listener hears when
// the display driver drew on the panel and when a device thread stops to wait (it may have
// written video memory directly), and pushes one event into the window's queue (never more
// than one at a time); the window then compares the panel with what it shows, once the device
// is at rest. Its thread sleeps in SDL_WaitEvent in between, so a device at rest costs the
// window nothing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "VideoInterface.h"
#include "device_run.h"
#include "device_screens.h"
#include "emulator.h"
#include "pphost.h"
#include "script.h"
#include "windows.h"

namespace emu {
namespace {

constexpr const char* kWindowUsage =
    "usage: ppcemu window [--zoom 1..4] [--script FILE] [--record FILE] [--virtual] [--out DIR]\n";

constexpr int kDefaultZoom = 2;
constexpr int kMostZoom = 4;
// Between the panel and the virtual screen, in window pixels.
constexpr int kGap = 8;
constexpr uint32_t kBackground = 0x303030;
constexpr uint32_t kViewportOutline = 0xFF2020;
// A press held still for less than this is recorded as a tap, longer as a hold.
constexpr auto kLongestTap = std::chrono::milliseconds(150);
// While the device is at work the window looks at the panel again after this long, and shows
// it at the latest after the other.
constexpr Uint32 kLookAgainMs = 15;
constexpr auto kLongestUnseen = std::chrono::seconds(1);
// Pauses shorter than this between two recorded steps are not written.
constexpr auto kShortestPause = std::chrono::milliseconds(10);

using Clock = std::chrono::steady_clock;

// ---- Events from other threads --------------------------------------------------------------

Uint32 gPanelEvent = 0;  // the panel may have changed
Uint32 gScriptEvent = 0; // the script's steps are done; data1: its result
Uint32 gResetEvent = 0;  // a soft reset has finished
std::atomic<bool> gPanelEventQueued{false};
std::atomic<bool> gListening{false};

void PushEvent(Uint32 type, int code) {
    SDL_Event event{};
    event.type = type;
    event.user.code = code;
    SDL_PushEvent(&event);
}

// The display controller's listener, on the drawing thread: at most one event waits at a time.
void OnPanelChanged() {
    if (gListening.load(std::memory_order_acquire) &&
        !gPanelEventQueued.exchange(true, std::memory_order_acq_rel))
        PushEvent(gPanelEvent, 0);
}

// ---- Recording ------------------------------------------------------------------------------

// Writes what the person did as script steps, one a line as each ends, with the pauses between
// them as wait steps.
class Recorder {
  public:
    bool Open(const std::string& file, const std::optional<Script>& script) {
        out_.open(file, std::ios::trunc);
        if (!out_)
            return false;
        const std::time_t now = std::time(nullptr);
        char when[64];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
        out_ << "# ppcemu window session of " << when << "; replay it with: ppcemu run FILE\n";
        if (script && !script->text.empty())
            out_ << "# the script the window ran first (" << script->name << ")\n" << script->text;
        out_ << "# what the person did\n";
        out_.flush();
        return true;
    }
    bool Active() const { return out_.is_open(); }
    // The person has the device from now on: pauses count from here.
    void Start() { last_ = Clock::now(); }

    // A step that began at `start` and ended at `end`.
    void Write(const std::string& step, Clock::time_point start, Clock::time_point end) {
        if (!Active())
            return;
        const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(start - last_);
        if (pause >= kShortestPause)
            out_ << "wait " << pause.count() << "\n";
        out_ << step << "\n";
        out_.flush();
        last_ = end;
    }
    void Comment(const std::string& text) {
        if (Active()) {
            out_ << "# " << text << "\n";
            out_.flush();
        }
    }

  private:
    std::ofstream out_;
    Clock::time_point last_ = Clock::now();
};

// ---- The pen --------------------------------------------------------------------------------

// The mouse as the pen. A stroke's samples follow the mouse, straight between the points where
// it was seen and at most kDragStepPixels apart, as the drag step makes them; while the pen is
// down and still, the digitiser keeps reporting it every sample gap, as the hold step does.
class Pen {
  public:
    explicit Pen(Recorder& recorder) : recorder_(recorder), ticker_([this] { Tick(); }) {}
    ~Pen() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        ticker_.join();
    }

    bool Down() const {
        std::lock_guard guard(lock_);
        return down_;
    }

    void Press(POINT at) {
        std::lock_guard guard(lock_);
        if (down_)
            return;
        down_ = true;
        points_.assign(1, at);
        pressed_ = Clock::now();
        Sample(at);
        wake_.notify_all();
    }

    void Move(POINT to) {
        std::lock_guard guard(lock_);
        if (!down_ || SamePoint(to, points_.back()))
            return;
        for (const POINT point : StrokePiece(points_.back(), to))
            Sample(point);
        points_.push_back(to);
    }

    void Release(POINT at) {
        std::unique_lock guard(lock_);
        if (!down_)
            return;
        if (!SamePoint(at, points_.back())) {
            for (const POINT point : StrokePiece(points_.back(), at))
                Sample(point);
            points_.push_back(at);
        }
        PenSample(at.x, at.y, false);
        down_ = false;
        const auto released = Clock::now();
        const std::string step = StepOfStroke(released);
        const auto pressed = pressed_;
        guard.unlock();
        recorder_.Write(step, pressed, released);
    }

  private:
    static bool SamePoint(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

    void Sample(POINT at) {
        PenSample(at.x, at.y, true);
        lastSample_ = Clock::now();
    }

    // The step that replays the stroke: a tap or a hold where the pen stayed on one pixel, a
    // drag through the points where the mouse was seen otherwise.
    std::string StepOfStroke(Clock::time_point released) const {
        const POINT first = points_.front();
        if (points_.size() == 1) {
            const auto held =
                std::chrono::duration_cast<std::chrono::milliseconds>(released - pressed_);
            if (held < kLongestTap)
                return "tap " + std::to_string(first.x) + " " + std::to_string(first.y);
            return "hold " + std::to_string(first.x) + " " + std::to_string(first.y) + " " +
                   std::to_string(held.count());
        }
        std::string step = "drag";
        for (const POINT point : points_)
            step += " " + std::to_string(point.x) + " " + std::to_string(point.y);
        return step;
    }

    // Samples the pen held still; sleeps without a timeout while the pen is up.
    void Tick() {
        std::unique_lock guard(lock_);
        while (!stopping_) {
            if (!down_) {
                wake_.wait(guard);
                continue;
            }
            const auto due = lastSample_ + kSampleGap;
            if (Clock::now() >= due)
                Sample(points_.back());
            else
                wake_.wait_until(guard, due);
        }
    }

    Recorder& recorder_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool down_ = false;
    std::vector<POINT> points_; // where the mouse was seen during the stroke, in order
    Clock::time_point pressed_;
    Clock::time_point lastSample_;
    std::thread ticker_; // last: it starts once the fields above exist
};

// ---- Keys -----------------------------------------------------------------------------------

// The device key of a host key; none for a key the device does not have.
std::optional<UINT> DeviceKeyOf(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z)
        return static_cast<UINT>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return static_cast<UINT>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F6)
        return static_cast<UINT>(0xC1 + (key - SDLK_F1)); // the hardware buttons app1 ... app6
    switch (key) {
    case SDLK_LEFT:
        return 0x25u;
    case SDLK_UP:
        return 0x26u;
    case SDLK_RIGHT:
        return 0x27u;
    case SDLK_DOWN:
        return 0x28u;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 0x0Du; // the action button
    case SDLK_ESCAPE:
        return 0x1Bu;
    case SDLK_SPACE:
        return 0x20u;
    case SDLK_BACKSPACE:
        return 0x08u;
    case SDLK_TAB:
        return 0x09u;
    default:
        return std::nullopt;
    }
}

// ---- The picture ----------------------------------------------------------------------------

struct Geometry {
    int zoom = kDefaultZoom;
    LONG panelWidth = 0, panelHeight = 0;
    bool showVirtual = false;
    LONG virtualWidth = 0, virtualHeight = 0;
    int virtualScale = 1; // window pixels per virtual pixel
    int virtualLeft = 0;  // where the virtual screen starts in the window
    int width = 0, height = 0;
};

Geometry GeometryFor(int zoom, bool showVirtual) {
    Geometry layout;
    const host::DeviceModel model = host::CurrentDeviceModel();
    layout.zoom = zoom;
    layout.panelWidth = model.panelWidth;
    layout.panelHeight = model.panelHeight;
    layout.width = static_cast<int>(model.panelWidth) * zoom;
    layout.height = static_cast<int>(model.panelHeight) * zoom;
    if (!showVirtual)
        return layout;
    std::string why;
    const auto screen = ReadVirtualScreen(&why);
    if (!screen) {
        std::printf("window: no virtual screen to show (%s)\n", why.c_str());
        return layout;
    }
    layout.showVirtual = true;
    layout.virtualWidth = screen->width;
    layout.virtualHeight = screen->height;
    // As large as the panel's zoom allows while it is no taller than the panel shown, but at
    // least one to one.
    layout.virtualScale = std::clamp(layout.height / static_cast<int>(screen->height), 1, zoom);
    layout.virtualLeft = layout.width + kGap;
    layout.width = layout.virtualLeft + static_cast<int>(screen->width) * layout.virtualScale;
    layout.height = std::max(layout.height, static_cast<int>(screen->height) * layout.virtualScale);
    return layout;
}

// Copies `rgb` (width x height, rows top-down) into the frame at (left, top), each pixel a
// scale x scale block.
void PutPicture(SDL_Surface* frame, int left, int top, LONG width, LONG height,
                const std::vector<uint32_t>& rgb, int scale) {
    auto* base = static_cast<uint8_t*>(frame->pixels);
    for (LONG y = 0; y < height; ++y) {
        const uint32_t* source = &rgb[static_cast<size_t>(y) * static_cast<size_t>(width)];
        for (int dy = 0; dy < scale; ++dy) {
            const int row = top + static_cast<int>(y) * scale + dy;
            if (row >= frame->h)
                return;
            auto* out =
                reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(row) * frame->pitch);
            for (LONG x = 0; x < width; ++x) {
                const int column = left + static_cast<int>(x) * scale;
                for (int dx = 0; dx < scale && column + dx < frame->w; ++dx)
                    out[column + dx] = 0xFF000000u | source[x];
            }
        }
    }
}

void Outline(SDL_Surface* frame, const SDL_Rect& rect, uint32_t colour) {
    const SDL_Rect sides[] = {
        {rect.x, rect.y, rect.w, 1},
        {rect.x, rect.y + rect.h - 1, rect.w, 1},
        {rect.x, rect.y, 1, rect.h},
        {rect.x + rect.w - 1, rect.y, 1, rect.h},
    };
    for (const SDL_Rect& side : sides)
        SDL_FillRect(frame, &side, 0xFF000000u | colour);
}

// ---- The window -----------------------------------------------------------------------------

struct Options {
    int zoom = kDefaultZoom;
    std::string script;
    std::string record;
    bool showVirtual = false;
    std::filesystem::path out;
};

class Window {
  public:
    Window(const Options& options, Recorder& recorder)
        : options_(options), recorder_(recorder), pen_(recorder) {}

    bool Open(const std::string& configuration) {
        layout_ = GeometryFor(options_.zoom, options_.showVirtual);
        window_ = SDL_CreateWindow(TitleOf(configuration).c_str(), SDL_WINDOWPOS_UNDEFINED,
                                   SDL_WINDOWPOS_UNDEFINED, layout_.width, layout_.height, 0);
        if (!window_) {
            std::fprintf(stderr, "ppcemu window: cannot open a window: %s\n", SDL_GetError());
            return false;
        }
        frame_ = SDL_CreateRGBSurfaceWithFormat(0, layout_.width, layout_.height, 32,
                                                SDL_PIXELFORMAT_ARGB8888);
        if (!frame_) {
            std::fprintf(stderr, "ppcemu window: %s\n", SDL_GetError());
            return false;
        }
        SDL_FillRect(frame_, nullptr, 0xFF000000u | kBackground);
        ShowPanel(true);
        return true;
    }

    ~Window() {
        if (frame_)
            SDL_FreeSurface(frame_);
        if (window_)
            SDL_DestroyWindow(window_);
    }

    // Runs until the person quits; the script's result, or 0.
    int Run(const std::optional<Script>& script) {
        std::thread steps;
        if (script) {
            std::printf("window: running %s, then the device is yours\n", script->name.c_str());
            steps = std::thread(
                [&] { PushEvent(gScriptEvent, RunScript(*script, options_.out, &drawing_)); });
        } else {
            HandOver();
        }
        int result = 0;
        bool quitting = false;
        while (!quitting || steps.joinable() || resetting_) {
            SDL_Event event;
            if (!SDL_WaitEvent(&event)) {
                std::fprintf(stderr, "ppcemu window: %s\n", SDL_GetError());
                break;
            }
            if (event.type == gPanelEvent) {
                gPanelEventQueued.store(false, std::memory_order_release);
                ShowPanel();
            } else if (event.type == gScriptEvent) {
                steps.join();
                result = event.user.code;
                if (result != 0)
                    std::printf("window: the script ended with %d; the device is yours as it is\n",
                                result);
                HandOver();
                ShowPanel(); // what the script's own thread drew (an escape's refresh)
            } else if (event.type == gResetEvent) {
                reset_.join();
                resetting_ = false;
                std::printf("window: the device has booted again\n");
                ShowPanel(true);
            } else if (event.type == SDL_QUIT) {
                quitting = true;
            } else if (event.type == SDL_WINDOWEVENT) {
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
                    SDL_UpdateWindowSurface(window_);
                else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                    LetGo();
            } else if (!quitting) {
                quitting = !Input(event);
            }
        }
        LetGo();
        // Only when SDL's queue failed are these still at work.
        if (steps.joinable())
            steps.join();
        if (reset_.joinable())
            reset_.join();
        return result;
    }

  private:
    std::string TitleOf(const std::string& configuration) const {
        const host::DeviceModel model = host::CurrentDeviceModel();
        return "ppcemu: " + model.name + " " + std::to_string(model.panelWidth) + "x" +
               std::to_string(model.panelHeight) + " " + std::to_string(model.bitsPerPixel) +
               "-bit, " + configuration;
    }

    void HandOver() {
        handedOver_ = true;
        // The person answers the message boxes from now on: a box waits on the panel for a tap
        // or a key, and so it does in the recording's replay, whose taps answer it again.
        host::HoldMessageBoxes(true);
        recorder_.Start();
        recorder_.Write("hold-boxes on", Clock::now(), Clock::now());
        std::printf("window: the pen is the mouse, the keys are the keyboard; "
                    "Ctrl+S screenshot, Ctrl+R reset, Ctrl+Q quit\n");
    }

    // Shows what the panel shows now. Video memory (and the virtual frame buffer) is read while
    // every device thread waits and the script's thread does not draw, so that no drawing is
    // half done; while the device is at work the window looks again shortly, and a device that
    // never rests is shown as it is every so often. During a soft reset the boot draws on a
    // thread of its own: the window waits for its end.
    void ShowPanel(bool always = false) {
        if (resetting_)
            return;
        std::unique_lock drawing(drawing_, std::try_to_lock);
        if (!drawing.owns_lock()) {
            LookAgainSoon();
            return;
        }
        std::optional<VirtualScreenMapping> mapping;
        if (layout_.showVirtual) {
            std::string why;
            if (!mapping.emplace().Open(&why))
                mapping.reset();
        }
        host::PanelPicture panel;
        VirtualScreen screen;
        const auto read = [&] {
            panel = host::CapturePanel();
            if (mapping) {
                screen = mapping->Geometry();
                screen.bytes.assign(mapping->Bytes(), mapping->Bytes() + mapping->Size());
            }
        };
        if (host::WhileDeviceRests(read)) {
            busySince_.reset();
        } else {
            LookAgainSoon();
            const auto now = Clock::now();
            if (!busySince_)
                busySince_ = now;
            if (now - *busySince_ < kLongestUnseen)
                return;
            busySince_ = now;
            read();
        }
        Draw(panel, screen, always);
    }

    static void LookAgainSoon() {
        SDL_AddTimer(
            kLookAgainMs,
            [](Uint32, void*) -> Uint32 {
                OnPanelChanged();
                return 0; // once
            },
            nullptr);
    }

    // Shows the panel (and the virtual screen) when the panel changed or `always`.
    void Draw(host::PanelPicture& panel, const VirtualScreen& screen, bool always) {
        if (!always && panel.rgb == lastPanel_)
            return;
        PutPicture(frame_, 0, 0, panel.width, panel.height, panel.rgb, layout_.zoom);
        lastPanel_ = std::move(panel.rgb);
        if (layout_.showVirtual)
            DrawVirtual(screen);
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface)
            return;
        SDL_BlitSurface(frame_, nullptr, surface, nullptr);
        SDL_UpdateWindowSurface(window_);
    }

    void DrawVirtual(const VirtualScreen& screen) {
        const SDL_Rect area{layout_.virtualLeft, 0,
                            static_cast<int>(layout_.virtualWidth) * layout_.virtualScale,
                            static_cast<int>(layout_.virtualHeight) * layout_.virtualScale};
        if (screen.bytes.empty() || screen.width != layout_.virtualWidth ||
            screen.height != layout_.virtualHeight) {
            SDL_FillRect(frame_, &area, 0xFF000000u | kBackground);
            return;
        }
        PutPicture(frame_, area.x, 0, screen.width, screen.height, ColoursOf(screen),
                   layout_.virtualScale);
        RECT viewport{};
        if (ScreenEscape(video::kEscapeGetViewport, nullptr, 0, &viewport, sizeof viewport) <= 0)
            return;
        if (viewport.left != viewport_.left || viewport.top != viewport_.top ||
            viewport.right != viewport_.right || viewport.bottom != viewport_.bottom) {
            viewport_ = viewport;
            std::printf("window: viewport %ld %ld %ld %ld\n", long{viewport.left},
                        long{viewport.top}, long{viewport.right}, long{viewport.bottom});
        }
        const int scale = layout_.virtualScale;
        const SDL_Rect outline{area.x + static_cast<int>(viewport.left) * scale,
                               static_cast<int>(viewport.top) * scale,
                               static_cast<int>(viewport.right - viewport.left) * scale,
                               static_cast<int>(viewport.bottom - viewport.top) * scale};
        if (outline.w > 0 && outline.h > 0)
            Outline(frame_, outline, kViewportOutline);
    }

    // The panel pixel under a window point, kept on the panel; none off the panel's picture.
    std::optional<POINT> PanelPixel(int x, int y, bool clamp) const {
        const int right = static_cast<int>(layout_.panelWidth) * layout_.zoom;
        const int bottom = static_cast<int>(layout_.panelHeight) * layout_.zoom;
        if (!clamp && (x < 0 || y < 0 || x >= right || y >= bottom))
            return std::nullopt;
        return POINT{std::clamp<LONG>(x / layout_.zoom, 0, layout_.panelWidth - 1),
                     std::clamp<LONG>(y / layout_.zoom, 0, layout_.panelHeight - 1)};
    }

    // The person's input; false to quit.
    bool Input(const SDL_Event& event) {
        switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (handedOver_ && event.button.button == SDL_BUTTON_LEFT)
                if (const auto at = PanelPixel(event.button.x, event.button.y, false))
                    pen_.Press(*at);
            return true;
        case SDL_MOUSEMOTION:
            if (pen_.Down())
                pen_.Move(*PanelPixel(event.motion.x, event.motion.y, true));
            return true;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && pen_.Down())
                pen_.Release(*PanelPixel(event.button.x, event.button.y, true));
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return Key(event.key);
        default:
            return true;
        }
    }

    bool Key(const SDL_KeyboardEvent& key) {
        const bool down = key.type == SDL_KEYDOWN;
        if (key.repeat)
            return true; // the device's keys do not repeat by themselves
        if (down && (key.keysym.mod & KMOD_CTRL)) {
            switch (key.keysym.sym) {
            case SDLK_q:
                return false;
            case SDLK_s:
                Screenshot();
                return true;
            case SDLK_r:
                Reset();
                return true;
            default:
                return true;
            }
        }
        const auto deviceKey = DeviceKeyOf(key.keysym.sym);
        if (!deviceKey || !handedOver_)
            return true;
        // A release whose press the device did not get (it went down with Ctrl) stays here.
        if (!down && keysDown_.erase(*deviceKey) == 0)
            return true;
        if (down && !keysDown_.insert(*deviceKey).second)
            return true;
        SendKey(*deviceKey, down);
        return true;
    }

    void SendKey(UINT virtualKey, bool down) {
        const auto now = Clock::now();
        host::InjectKey(virtualKey, down);
        recorder_.Write("key " + KeyName(virtualKey) + (down ? " down" : " up"), now, now);
    }

    // Lifts the pen and lets go of the keys, as when the person leaves the window.
    void LetGo() {
        if (pen_.Down()) {
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            pen_.Release(*PanelPixel(x, y, true));
        }
        for (const UINT virtualKey : keysDown_)
            SendKey(virtualKey, false);
        keysDown_.clear();
    }

    void Screenshot() {
        const std::string name = "window-" + std::to_string(++screenshots_);
        const auto start = Clock::now();
        if (WriteScreens(options_.out, name + "-", true))
            recorder_.Write("screenshot " + name, start, Clock::now());
    }

    void Reset() {
        if (resetting_)
            return;
        LetGo();
        resetting_ = true;
        std::printf("window: soft reset\n");
        recorder_.Comment("a soft reset (Ctrl+R), which no step replays");
        reset_ = std::thread([] {
            if (!KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr))
                std::printf("window: the device refused the reset\n");
            PushEvent(gResetEvent, 0);
        });
    }

    const Options& options_;
    Recorder& recorder_;
    Pen pen_;
    Geometry layout_;
    SDL_Window* window_ = nullptr;
    SDL_Surface* frame_ = nullptr; // the whole window's picture
    std::vector<uint32_t> lastPanel_;
    RECT viewport_{}; // the viewport outlined last
    std::set<UINT> keysDown_;
    bool handedOver_ = false;
    int screenshots_ = 0;
    bool resetting_ = false;
    std::optional<Clock::time_point> busySince_; // the device has not rested since
    std::mutex drawing_;                         // held by the script's thread while it draws
    std::thread reset_;
};

// Starts SDL's video on a display that a person sees. Left to itself SDL would fall back to
// its off-screen driver where there is none; and only the video part is started, so that no
// joystick or sensor polling keeps SDL_WaitEvent awake.
bool OpenDisplay(std::string* why) {
    const auto seen = [] {
        const char* driver = SDL_GetCurrentVideoDriver();
        return driver && std::string(driver) != "offscreen" && std::string(driver) != "dummy";
    };
    const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
    if (chosen && *chosen) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            *why = SDL_GetError();
            return false;
        }
        if (seen())
            return true;
        SDL_Quit();
        *why = std::string("SDL_VIDEODRIVER=") + chosen + " shows nothing";
        return false;
    }
    std::vector<const char*> drivers;
    if (SDL_getenv("DISPLAY"))
        drivers.push_back("x11");
    if (SDL_getenv("WAYLAND_DISPLAY"))
        drivers.push_back("wayland");
    drivers.push_back("KMSDRM"); // a console's screen
    why->clear();
    for (const char* driver : drivers) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && seen())
            return true;
        // The first display named in the environment tells best why there is none.
        if (why->empty() && drivers.size() > 1)
            *why = std::string(driver) + ": " + SDL_GetError();
        SDL_Quit();
    }
    if (why->empty())
        *why = "neither DISPLAY nor WAYLAND_DISPLAY is set, and no console screen";
    return false;
}

std::optional<int> ParseZoom(const std::string& text) {
    if (text.size() != 1 || text[0] < '1' || text[0] > '0' + kMostZoom)
        return std::nullopt;
    return text[0] - '0';
}

} // namespace

int WindowCommand(const Args& args, const Layout& layout) {
    // What the window says comes as it happens, also into a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    options.out = layout.defaultOut;
    for (size_t i = 0; i < args.size(); ++i) {
        const bool valued = i + 1 < args.size();
        if (args[i] == "--zoom" && valued) {
            const auto zoom = ParseZoom(args[++i]);
            if (!zoom) {
                std::fprintf(stderr, "ppcemu window: the zoom is 1 to %d, not %s\n", kMostZoom,
                             args[i].c_str());
                return 2;
            }
            options.zoom = *zoom;
        } else if (args[i] == "--script" && valued) {
            options.script = args[++i];
        } else if (args[i] == "--record" && valued) {
            options.record = args[++i];
        } else if (args[i] == "--out" && valued) {
            options.out = args[++i];
        } else if (args[i] == "--virtual") {
            options.showVirtual = true;
        } else {
            std::fputs(kWindowUsage, stderr);
            return 2;
        }
    }

    // No input method (SDL would reach one over D-Bus) and no screen-saver inhibition: the
    // device's keys are plain keys, and a person may well let the screen blank.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The window's picture goes to the display as it is (X shared memory), never through a 3D
    // driver that would only copy it once more.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    std::string why;
    if (!OpenDisplay(&why)) {
        std::fprintf(stderr, "ppcemu window: no display to open a window on (%s)\n", why.c_str());
        return 2;
    }
    SDL_StopTextInput();
    gPanelEvent = SDL_RegisterEvents(3);
    gScriptEvent = gPanelEvent + 1;
    gResetEvent = gPanelEvent + 2;

    std::optional<Script> script;
    if (!options.script.empty()) {
        int problem = 0;
        script = ReadScriptFile(options.script, "window", &problem);
        if (!script) {
            SDL_Quit();
            return problem;
        }
    }
    Recorder recorder;
    if (!options.record.empty() && !recorder.Open(options.record, script)) {
        std::fprintf(stderr, "ppcemu window: cannot write %s\n", options.record.c_str());
        SDL_Quit();
        return 1;
    }

    const std::string configuration = ApplySelectedConfig();
    host::SetPanelChangeListener(OnPanelChanged);
    gListening.store(true, std::memory_order_release);
    int result = 1;
    if (StartDevice()) {
        host::WaitDeviceIdle(10000); // the boot's first pictures, so that the size is known
        Window window(options, recorder);
        if (window.Open(configuration))
            result = window.Run(script);
        // The device shuts down cleanly: its programs end and the image keeps what was saved.
        host::Shutdown();
    }
    gListening.store(false, std::memory_order_release);
    host::SetPanelChangeListener(nullptr);
    SDL_Quit();
    return result;
}

} // namespace emu
