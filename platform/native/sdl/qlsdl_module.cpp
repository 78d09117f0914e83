// _qlsdl: the SDL 2 side of the companion modules `sdl` and `events` (platform/sdl.py,
// platform/events.py).
//
// It owns at most one window. Events are drained by pump() into plain tuples
// (type, code, x, y, text) so that Python keeps the key state by physical key (scancode):
//   type  the SDL event type number (SDL_KEYDOWN, SDL_MOUSEBUTTONDOWN, ...)
//   code  scancode for key events, button number for mouse buttons, window event id for
//         window events, 1 for a key auto-repeat in `x` of a key-down (see below)
//   x, y  mouse position for mouse events; x is the repeat flag of key-down events
//   text  the UTF-8 text of a text-input event, else ""
//
// Every entry point runs with the GIL held except message_box, which blocks until the user
// answers and therefore releases it (it uses no shared state). The window state is guarded
// by one mutex all the same, so a call from a worker thread cannot race a window change.
//
// While SDL looks for a display it tries the Wayland driver, and libwayland-client prints on
// standard error why it cannot connect ("error: XDG_RUNTIME_DIR is invalid or not set in the
// environment." where no session is there): route_library_messages() sets the library's log
// handler (wl_log_set_handler_client) so that those lines go to a file descriptor the caller
// gives (the client's log) instead of the terminal.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "../library_log.hpp"

namespace py = pybind11;

namespace {

std::mutex state_mutex;
SDL_Window* window = nullptr;
bool started = false;   // SDL_Init succeeded and SDL_Quit has not been called since

constexpr Uint32 init_flags = SDL_INIT_VIDEO | SDL_INIT_EVENTS;

std::string last_error() {
    const char* e = SDL_GetError();
    return e ? std::string(e) : std::string();
}

// -- the window system library's own messages ---------------------------------------------------

qlnative::LibraryLog wayland_log("further messages of the window system are not logged");

// One message of libwayland-client as one line of the log (../library_log.hpp): it runs on
// whatever thread the library reports from.
extern "C" void wayland_message(const char* fmt, va_list ap) {
    char text[768] = "";
    if (fmt) std::vsnprintf(text, sizeof text, fmt, ap);
    wayland_log.write_line("wayland", text);
}

using wayland_handler_t = void (*)(const char*, va_list);
using wayland_set_t = void (*)(wayland_handler_t);

// From now on each message of libwayland-client becomes one line on `fd` (-1 drops them), at
// most `max_lines` of them; may be called again, and the count starts afresh. The library is
// reached through dlopen (the one SDL uses: a library is loaded once a process) and never
// closed, so that the handler stays in place. True when the handler is set.
bool route_library_messages(int fd, long max_lines) {
    wayland_log.route(fd, max_lines);
    static void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!wayland) return false;
    auto set = reinterpret_cast<wayland_set_t>(dlsym(wayland, "wl_log_set_handler_client"));
    if (!set) return false;
    set(&wayland_message);
    return true;
}

// Drivers that draw nothing a person could see.
bool headless_driver(const char* name) {
    if (!name) return true;
    std::string n(name);
    return n == "dummy" || n == "offscreen" || n == "evdev";
}

bool init() {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (started) return true;
    // Keys are read by scancode; the text of typed characters arrives as text-input events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's surface is drawn by the system's own framebuffer: an accelerated one would
    // make SDL recreate the window, and with it every window inside it (a ticket dialog).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(init_flags) != 0) return false;
    started = true;
    return true;
}

void quit() {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (window) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    if (started) {
        SDL_StopTextInput();
        SDL_Quit();
        started = false;
    }
}

bool is_started() {
    std::lock_guard<std::mutex> lock(state_mutex);
    return started;
}

// Opens the window (or retitles the one that is open) and shows it.
bool show_window(const std::string& title, int width, int height) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!started) return false;
    if (!window) {
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  width, height, SDL_WINDOW_SHOWN);
        if (!window) return false;
        SDL_StartTextInput();
    } else {
        SDL_SetWindowTitle(window, title.c_str());
        SDL_ShowWindow(window);
    }
    SDL_RaiseWindow(window);
    return true;
}

bool has_window() {
    std::lock_guard<std::mutex> lock(state_mutex);
    return window != nullptr;
}

std::string window_title() {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!window) return std::string();
    const char* t = SDL_GetWindowTitle(window);
    return t ? std::string(t) : std::string();
}

// Flags of the open window: (shown, minimized, input focus); all false without a window.
std::tuple<bool, bool, bool> window_state() {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!window) return {false, false, false};
    Uint32 f = SDL_GetWindowFlags(window);
    return {(f & SDL_WINDOW_SHOWN) != 0 && (f & SDL_WINDOW_HIDDEN) == 0,
            (f & SDL_WINDOW_MINIMIZED) != 0, (f & SDL_WINDOW_INPUT_FOCUS) != 0};
}

std::string video_driver() {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!started) return std::string();
    const char* d = SDL_GetCurrentVideoDriver();
    return d ? std::string(d) : std::string();
}

// True when a display a person can see is there. Without a running SDL the video subsystem
// is started for the question and stopped again.
bool has_display() {
    std::lock_guard<std::mutex> lock(state_mutex);
    bool temporary = false;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        temporary = true;
    }
    bool result = !headless_driver(SDL_GetCurrentVideoDriver()) && SDL_GetNumVideoDisplays() > 0;
    if (temporary) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return result;
}

using event_tuple = std::tuple<int, int, int, int, std::string>;

// The events waiting in SDL's queue, of the kinds the client uses, drained under the lock.
std::vector<event_tuple> drain() {
    std::vector<event_tuple> out;
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!started) return out;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
            out.emplace_back(int(e.type), int(e.key.keysym.scancode), e.key.repeat ? 1 : 0, 0,
                             std::string());
            break;
        case SDL_KEYUP:
            out.emplace_back(int(e.type), int(e.key.keysym.scancode), 0, 0, std::string());
            break;
        case SDL_TEXTINPUT:
            out.emplace_back(int(e.type), 0, 0, 0, std::string(e.text.text));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            out.emplace_back(int(e.type), int(e.button.button), e.button.x, e.button.y,
                             std::string());
            break;
        case SDL_MOUSEMOTION:
            out.emplace_back(int(e.type), 0, e.motion.x, e.motion.y, std::string());
            break;
        case SDL_WINDOWEVENT:
            out.emplace_back(int(e.type), int(e.window.event), e.window.data1, e.window.data2,
                             std::string());
            break;
        case SDL_QUIT:
            out.emplace_back(int(e.type), 0, 0, 0, std::string());
            break;
        default:
            break;  // other kinds are of no use to the client
        }
    }
    return out;
}

// pump(): a plain C function of the module rather than a bound one. The play loop asks it
// every frame, and nearly every time nothing is waiting: the answer is then an empty list after
// one SDL_PollEvent, without the argument and result conversion of a bound function. The
// Python objects are made after the lock is let go (making them may run other Python code).
// An event whose text is not UTF-8 is dropped; the others are handed out.
PyObject* pump(PyObject*, PyObject*) {
    const std::vector<event_tuple> drained = drain();
    PyObject* out = PyList_New(0);
    if (!out) return nullptr;
    for (const auto& [type, code, x, y, text] : drained) {
        PyObject* item = Py_BuildValue(
            "(iiiiN)", type, code, x, y,
            PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
        if (!item) {
            if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) {
                Py_DECREF(out);
                return nullptr;
            }
            PyErr_Clear();
            continue;
        }
        const int appended = PyList_Append(out, item);
        Py_DECREF(item);
        if (appended != 0) {
            Py_DECREF(out);
            return nullptr;
        }
    }
    return out;
}

PyMethodDef pump_def = {"pump", &pump, METH_NOARGS,
                        "Drains pending events as (type, code, x, y, text) tuples"};

// Cursor position within the window and the button mask.
std::tuple<int, int, unsigned> mouse_state() {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!started) return {0, 0, 0u};
    int x = 0, y = 0;
    Uint32 buttons = SDL_GetMouseState(&x, &y);
    return {x, y, unsigned(buttons)};
}

bool set_clipboard_text(const std::string& text) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!started) return false;
    return SDL_SetClipboardText(text.c_str()) == 0;
}

py::object get_clipboard_text() {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(state_mutex);
        if (!started) return py::none();
        char* t = SDL_GetClipboardText();
        if (!t) return py::none();
        text = t;
        SDL_free(t);
    }
    return py::str(text);
}

// A plain information box without a parent window, so it touches no shared state. Blocks
// until it is closed; the GIL is released meanwhile.
bool message_box(const std::string& title, const std::string& text) {
    py::gil_scoped_release release;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(),
                                    nullptr) == 0;
}

int scancode_from_name(const std::string& name) {
    return int(SDL_GetScancodeFromName(name.c_str()));
}

// The title alone, without showing or raising the window.
bool set_window_title(const std::string& title) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!window) return false;
    SDL_SetWindowTitle(window, title.c_str());
    return true;
}

// The window's native id when it is an X11 window; 0 otherwise (no window, another system).
unsigned long window_handle() {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<unsigned long>(info.info.x11.window);
#endif
    return 0;
}

// Fills the window's surface with one colour; false without a window or a surface.
bool fill_window(int r, int g, int b) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!window) return false;
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s) return false;
    return SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, Uint8(r), Uint8(g), Uint8(b))) == 0;
}

// Shows what was drawn on the window's surface.
bool present() {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!window || !SDL_GetWindowSurface(window)) return false;
    return SDL_UpdateWindowSurface(window) == 0;
}

// Drops every event that is waiting, those the system has not handed to SDL yet included.
void flush_events() {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!started) return;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// Takes the system's events in without handing any out: SDL answers the window manager's ping
// (_NET_WM_PING) while it does, so a window whose events wait (a dialog is open) is not taken
// for one that hangs.
void serve_window() {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!started) return;
    SDL_PumpEvents();
}

int drop_close_request(void* found, SDL_Event* e) {
    const bool close = e->type == SDL_QUIT || (e->type == SDL_WINDOWEVENT &&
                                               e->window.event == SDL_WINDOWEVENT_CLOSE);
    if (close) *static_cast<bool*>(found) = true;
    return close ? 0 : 1;
}

// As serve_window, then the close requests (a window event "close" and the quit that SDL sends
// after it for its last window) are taken out of the queue; true when there was one.
bool take_close_request() {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (!started) return false;
    SDL_PumpEvents();
    bool found = false;
    SDL_FilterEvents(&drop_close_request, &found);
    return found;
}

}  // namespace

PYBIND11_MODULE(_qlsdl, m) {
    m.doc() = "SDL 2 window, keyboard, mouse, focus, clipboard and message box";
    m.def("init", &init, "Starts SDL's video and event subsystems; true on success");
    m.def("quit", &quit, "Closes the window and shuts SDL down");
    m.def("is_started", &is_started);
    m.def("show_window", &show_window, py::arg("title"), py::arg("width") = 640,
          py::arg("height") = 480, "Opens or retitles the window and shows it");
    m.def("has_window", &has_window);
    m.def("window_title", &window_title);
    m.def("window_state", &window_state, "(shown, minimized, input focus) of the window");
    m.def("video_driver", &video_driver);
    m.def("has_display", &has_display);
    m.def("route_library_messages", &route_library_messages, py::arg("fd"),
          py::arg("max_lines"),
          "Sends libwayland-client's own messages to the file descriptor as lines, at most "
          "max_lines of them; true when they are routed");
    PyObject* pump_fn = PyCFunction_NewEx(&pump_def, nullptr, m.ptr());
    if (!pump_fn) throw py::error_already_set();
    m.add_object("pump", py::reinterpret_steal<py::object>(pump_fn));
    m.def("mouse_state", &mouse_state, "(x, y, button mask) of the cursor in the window");
    m.def("set_clipboard_text", &set_clipboard_text, py::arg("text"));
    m.def("get_clipboard_text", &get_clipboard_text);
    m.def("message_box", &message_box, py::arg("title"), py::arg("text"));
    m.def("scancode_from_name", &scancode_from_name, py::arg("name"));
    m.def("get_error", &last_error);
    m.def("set_window_title", &set_window_title, py::arg("title"));
    m.def("window_handle", &window_handle, "The X11 id of the window, 0 when there is none");
    m.def("fill_window", &fill_window, py::arg("r"), py::arg("g"), py::arg("b"));
    m.def("present", &present, "Shows the window surface");
    m.def("flush_events", &flush_events, "Drops every pending event");
    m.def("serve_window", &serve_window, "Takes the system's events in, handing none out");
    m.def("take_close_request", &take_close_request,
          "Takes the close requests out of the pending events; true when there was one");

    m.attr("KEYDOWN") = int(SDL_KEYDOWN);
    m.attr("KEYUP") = int(SDL_KEYUP);
    m.attr("TEXTINPUT") = int(SDL_TEXTINPUT);
    m.attr("MOUSEMOTION") = int(SDL_MOUSEMOTION);
    m.attr("MOUSEBUTTONDOWN") = int(SDL_MOUSEBUTTONDOWN);
    m.attr("MOUSEBUTTONUP") = int(SDL_MOUSEBUTTONUP);
    m.attr("WINDOWEVENT") = int(SDL_WINDOWEVENT);
    m.attr("QUIT") = int(SDL_QUIT);
    m.attr("WINDOWEVENT_FOCUS_GAINED") = int(SDL_WINDOWEVENT_FOCUS_GAINED);
    m.attr("WINDOWEVENT_FOCUS_LOST") = int(SDL_WINDOWEVENT_FOCUS_LOST);
    m.attr("WINDOWEVENT_CLOSE") = int(SDL_WINDOWEVENT_CLOSE);
}
