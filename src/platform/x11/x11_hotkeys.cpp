#include "platform/x11/x11_hotkeys.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/fs.h"
#include "core/text.h"
#include "platform/accelerator.h"
#include "platform/hotkey_delivery.h"
#include "platform/late_library.h"

// The platform headers come last: Xlib defines Status as a macro, which the program's own
// Status type must not meet.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace quillary {

const char* const kHotkeyTakenText = "another program holds this shortcut";
const char* const kHotkeyRegisteredText = "this shortcut is registered already";

namespace {

// Xlib, loaded at the first registration (platform/late_library.h): a process that registers
// no shortcut on a display never loads it.
const LateLibrary& x11_library() {
    static const LateLibrary library("libX11.so.6");
    return library;
}

QUILLARY_LATE_FUNCTION(x11_library, XCloseDisplay);
QUILLARY_LATE_FUNCTION(x11_library, XFreeModifiermap);
QUILLARY_LATE_FUNCTION(x11_library, XGetErrorText);
QUILLARY_LATE_FUNCTION(x11_library, XGetModifierMapping);
QUILLARY_LATE_FUNCTION(x11_library, XGrabKey);
QUILLARY_LATE_FUNCTION(x11_library, XKeysymToKeycode);
QUILLARY_LATE_FUNCTION(x11_library, XNextEvent);
QUILLARY_LATE_FUNCTION(x11_library, XOpenDisplay);
QUILLARY_LATE_FUNCTION(x11_library, XPending);
QUILLARY_LATE_FUNCTION(x11_library, XSetErrorHandler);
QUILLARY_LATE_FUNCTION(x11_library, XSync);
QUILLARY_LATE_FUNCTION(x11_library, XUngrabKey);
QUILLARY_LATE_FUNCTION(x11_library, XkbSetDetectableAutoRepeat);

// Only these modifiers tell shortcuts apart; Caps Lock and Num Lock are grabbed in every state.
constexpr unsigned kShortcutModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

struct NamedKey {
    std::string_view name;
    KeySym sym;
};

constexpr NamedKey kNamedKeySyms[] = {
    {"Space", XK_space},       {"Enter", XK_Return},        {"Tab", XK_Tab},
    {"Escape", XK_Escape},     {"Backspace", XK_BackSpace}, {"Delete", XK_Delete},
    {"Insert", XK_Insert},     {"Home", XK_Home},           {"End", XK_End},
    {"PageUp", XK_Page_Up},    {"PageDown", XK_Page_Down},  {"ArrowUp", XK_Up},
    {"ArrowDown", XK_Down},    {"ArrowLeft", XK_Left},      {"ArrowRight", XK_Right},
    {"PrintScreen", XK_Print}, {"Pause", XK_Pause},         {"ScrollLock", XK_Scroll_Lock},
};

// The key symbol of a canonical key name (platform/accelerator.h), or NoSymbol.
KeySym key_sym(const std::string& key) {
    if (key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
        return XK_F1 + static_cast<KeySym>(std::stoi(key.substr(1)) - 1);
    }
    for (const auto& named : kNamedKeySyms) {
        if (named.name == key) return named.sym;
    }
    std::vector<char32_t> points = code_points(key);
    if (points.size() != 1) return NoSymbol;
    char32_t c = points[0];
    // Letters are named upper-case, but the keyboard map lists a letter key by its lower case.
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return static_cast<KeySym>(c);
    return static_cast<KeySym>(0x01000000 | c);
}

unsigned x_modifiers(uint8_t modifiers) {
    unsigned out = 0;
    if (modifiers & kModControl) out |= ControlMask;
    if (modifiers & kModAlt) out |= Mod1Mask;
    if (modifiers & kModShift) out |= ShiftMask;
    if (modifiers & kModSuper) out |= Mod4Mask;
    return out;
}

// The modifier bit the keyboard map gives Num Lock (usually Mod2), or 0 when it has none.
unsigned num_lock_mask(Display* display) {
    KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned mask = 0;
    if (map && num_lock != 0) {
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < map->max_keypermod; ++j) {
                if (map->modifiermap[i * map->max_keypermod + j] == num_lock) mask = 1u << i;
            }
        }
    }
    if (map) XFreeModifiermap(map);
    return mask;
}

// X reports a refused grab as an asynchronous error through a process-wide handler. While a
// grab is checked, errors of that one connection are caught here; every other connection's
// errors (the window system's own) go on to the handler that was installed before.
std::mutex g_trap_mutex;
std::atomic<Display*> g_trapped_display{nullptr};
std::atomic<int> g_trapped_error{0};
XErrorHandler g_previous_handler = nullptr;

int trap_error(Display* display, XErrorEvent* error) {
    if (display == g_trapped_display.load()) {
        int none = 0;
        g_trapped_error.compare_exchange_strong(none, error->error_code);
        return 0;
    }
    return g_previous_handler ? g_previous_handler(display, error) : 0;
}

struct Delivery {
    HotkeyListener listener;
    std::string shortcut;
    bool pressed;
};

class X11Hotkeys final : public HotkeyService {
public:
    explicit X11Hotkeys(std::string display_name) : m_display_name(std::move(display_name)) {}
    ~X11Hotkeys() override;

    Result<std::string> register_shortcut(std::string_view shortcut) override;
    void unregister_all() override;
    void set_listener(HotkeyListener listener) override;

private:
    struct Grab {
        std::string shortcut;
        Accelerator accelerator;
        KeyCode keycode;
        unsigned modifiers;
    };

    ::quillary::Status connect();
    std::vector<unsigned> lock_variants() const;
    void ungrab(const Grab& grab);
    void wake();
    void read_loop();
    void take_events(std::vector<Delivery>& out);

    std::mutex m_mutex;  // guards everything below, the display connection with it
    std::string m_display_name;
    Display* m_display = nullptr;
    unsigned m_num_lock = 0;
    std::vector<Grab> m_grabs;
    // The shortcuts whose key is down, by key code, so that a held key's repeats are not new
    // presses and its release is reported whatever modifiers are still held by then.
    std::vector<std::pair<KeyCode, std::string>> m_down;
    HotkeyListener m_listener;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

X11Hotkeys::~X11Hotkeys() {
    if (m_thread.joinable()) {
        m_stop = true;
        wake();
        m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    if (m_display) XCloseDisplay(m_display);
    for (int fd : m_wake) {
        if (fd >= 0) ::close(fd);
    }
}

::quillary::Status X11Hotkeys::connect() {
    if (m_display) return {};
    if (!x11_library().available())
        return fail("cannot open the X11 display " + m_display_name + ": " + x11_library().failure());
    Display* display = XOpenDisplay(m_display_name.c_str());
    if (!display) return fail("cannot open the X11 display " + m_display_name);
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        int e = errno;
        XCloseDisplay(display);
        return fail(system_text(e));
    }
    // Programs the app starts (the speech program) must not inherit the connection.
    ::fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    // With detectable auto-repeat a held key sends repeated presses without the releases in
    // between; the repeats are then told apart by the key being down already.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    m_num_lock = num_lock_mask(display);
    m_display = display;
    try {
        m_thread = std::thread([this] { read_loop(); });
    } catch (const std::system_error& e) {
        XCloseDisplay(m_display);
        m_display = nullptr;
        return fail(std::string("cannot start the hotkey thread: ") + e.what());
    }
    return {};
}

std::vector<unsigned> X11Hotkeys::lock_variants() const {
    std::vector<unsigned> out = {0, LockMask};
    if (m_num_lock != 0 && m_num_lock != LockMask) {
        out.push_back(m_num_lock);
        out.push_back(m_num_lock | LockMask);
    }
    return out;
}

void X11Hotkeys::ungrab(const Grab& grab) {
    Window root = DefaultRootWindow(m_display);
    for (unsigned variant : lock_variants()) XUngrabKey(m_display, grab.keycode, grab.modifiers | variant, root);
}

Result<std::string> X11Hotkeys::register_shortcut(std::string_view shortcut) {
    Accelerator accelerator = TRY(parse_accelerator(shortcut));
    std::lock_guard lock(m_mutex);
    TRY_STATUS(connect());
    for (const auto& grab : m_grabs) {
        if (grab.accelerator == accelerator) return fail(kHotkeyRegisteredText);
    }
    KeySym sym = key_sym(accelerator.key);
    KeyCode keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(m_display, sym);
    if (keycode == 0) return fail("the keyboard has no key `" + accelerator.key + "`");
    Grab grab{std::string(shortcut), accelerator, keycode, x_modifiers(accelerator.modifiers)};

    int error = 0;
    {
        std::lock_guard trap(g_trap_mutex);
        XSync(m_display, False);  // errors of earlier requests are not this grab's
        g_trapped_error = 0;
        g_trapped_display = m_display;
        g_previous_handler = XSetErrorHandler(trap_error);
        Window root = DefaultRootWindow(m_display);
        for (unsigned variant : lock_variants()) {
            XGrabKey(m_display, keycode, grab.modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
        }
        XSync(m_display, False);
        XSetErrorHandler(g_previous_handler);
        g_trapped_display = nullptr;
        error = g_trapped_error.load();
        if (error != 0) {
            // Some of the variants may have been granted; none may stay behind.
            g_trapped_display = m_display;
            g_previous_handler = XSetErrorHandler(trap_error);
            ungrab(grab);
            XSync(m_display, False);
            XSetErrorHandler(g_previous_handler);
            g_trapped_display = nullptr;
        }
    }
    wake();  // XSync may have queued events the thread has not seen
    if (error == BadAccess) return fail(kHotkeyTakenText);
    if (error != 0) {
        char text[256] = {};
        XGetErrorText(m_display, error, text, sizeof text);
        return fail(std::string("the X server refused the shortcut: ") + text);
    }
    m_grabs.push_back(std::move(grab));
    return std::string(shortcut);
}

void X11Hotkeys::unregister_all() {
    std::lock_guard lock(m_mutex);
    if (!m_display) return;
    for (const auto& grab : m_grabs) ungrab(grab);
    XSync(m_display, False);
    m_grabs.clear();
    m_down.clear();
    wake();
}

void X11Hotkeys::set_listener(HotkeyListener listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}

void X11Hotkeys::wake() {
    if (m_wake[1] < 0) return;
    char byte = 1;
    // A full pipe already holds a wake-up the thread has not read.
    [[maybe_unused]] ssize_t n = ::write(m_wake[1], &byte, 1);
}

void X11Hotkeys::take_events(std::vector<Delivery>& out) {
    std::vector<XEvent> events;
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == KeyPress || event.type == KeyRelease) events.push_back(event);
    }
    for (size_t i = 0; i < events.size(); ++i) {
        const XKeyEvent& key = events[i].xkey;
        if (key.type == KeyRelease) {
            // Without detectable auto-repeat, a repeat arrives as a release and a press of the
            // same key at the same moment; the key is still held.
            if (i + 1 < events.size()) {
                const XKeyEvent& next = events[i + 1].xkey;
                if (next.type == KeyPress && next.keycode == key.keycode && next.time == key.time) {
                    ++i;
                    continue;
                }
            }
            for (auto it = m_down.begin(); it != m_down.end(); ++it) {
                if (it->first == key.keycode) {
                    out.push_back(Delivery{m_listener, it->second, false});
                    m_down.erase(it);
                    break;
                }
            }
            continue;
        }
        unsigned modifiers = key.state & kShortcutModifiers;
        for (const auto& grab : m_grabs) {
            if (grab.keycode != key.keycode || grab.modifiers != modifiers) continue;
            bool held = false;
            for (const auto& down : m_down) held = held || down.first == key.keycode;
            if (!held) {
                m_down.emplace_back(key.keycode, grab.shortcut);
                out.push_back(Delivery{m_listener, grab.shortcut, true});
            }
            break;
        }
    }
}

void X11Hotkeys::read_loop() {
    pthread_setname_np(pthread_self(), "hotkeys-x11");
    int x_fd = -1;
    {
        std::lock_guard lock(m_mutex);
        x_fd = ConnectionNumber(m_display);
    }
    while (!m_stop) {
        pollfd fds[2] = {{x_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "[hotkey] cannot wait for key presses: %s\n", system_text(errno).c_str());
            return;
        }
        if (fds[1].revents & POLLIN) {
            char buffer[64];
            while (::read(m_wake[0], buffer, sizeof buffer) > 0) {}
        }
        if (m_stop) return;
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            // The display went away; Xlib would end the process at the next request on it.
            std::fprintf(stderr, "[hotkey] the X11 display closed; global hotkeys are off\n");
            return;
        }
        std::vector<Delivery> deliveries;
        {
            std::lock_guard lock(m_mutex);
            take_events(deliveries);
        }
        for (auto& d : deliveries) deliver_hotkey(std::move(d.listener), std::move(d.shortcut), d.pressed);
    }
}

}  // namespace

std::shared_ptr<HotkeyService> make_x11_hotkeys(std::string display_name) {
    return std::make_shared<X11Hotkeys>(std::move(display_name));
}

}  // namespace quillary
