// The end-to-end scripts' eyes on their X server (tests/support/x_session.sh starts one for each
// script): a program that stays connected for the whole script and answers its questions about
// windows, the keyboard's focus, pixels and files, waiting until the answer is yes where asked.
// It waits on what can tell it: the X server's events for a window's appearance, title, mapping
// and focus, inotify for a file being written. Where nothing can tell (pixels), it looks again
// after a back-off that grows from 5 ms to 250 ms. So a waiting script costs next to nothing and
// learns at once when the program has acted.
//
// Questions come one a line on stdin, the answers one a line on stdout, fields separated by tabs:
//
//     TAG VERB ARGS...        ->   TAG ok|no PAYLOAD
//
// TAG is the asker's, given back so that an answer is never taken for another's. "ok" is yes,
// "no" is no (or not by the time given); PAYLOAD's lines are separated by the character 0x1E.
// Times T are in seconds (0: look once); windows are decimal ids. The verbs:
//
//   find T VISIBLE RE     the windows whose titles match RE (in the order xdotool's search visits
//                         windows, with its kind of pattern: extended, any case), shown ones when
//                         VISIBLE is 1
//   none T RE             no shown window's title matches RE
//   hidden T W            window W is not shown (or does not exist)
//   alert T PID [MADE]    the shown dialogs of process PID titled "Tolvane" (its messages), the
//                         first first; with MADE 1 those it has made, shown or not; noalert T PID
//                         until none is shown
//   owner W               the window that W belongs to (its WM_TRANSIENT_FOR), 0 for none
//   atoms W PROPERTY      the names of the atoms that property PROPERTY of W lists (the window
//                         manager's _NET_WM_ALLOWED_ACTIONS, the window's _NET_WM_WINDOW_TYPE)
//   menus T PID N         N (at least) shown windows of process PID that the window manager
//                         leaves alone (menus, lists of pop-ups); with N 0, none. Their ids.
//   focus T W             window W has the keyboard (the window xdotool's getwindowfocus names)
//   keyboard              the window with the keyboard, named so
//   pointer               "x y window": where the pointer is on the screen and the window there
//                         (the root's child: a window manager's frame, or a window itself)
//   program PID           the window of process PID with the keyboard, else the first shown one
//                         that is the process's or has a title (as xdotool's search --onlyvisible
//                         --pid PID --name '.+' finds it)
//   activate T W WM       brings W to the front and gives it the keyboard, asking again while it
//                         has not got it: through the window manager when WM is 1 (as xdotool's
//                         windowactivate), else raising it and setting the focus (windowraise,
//                         windowfocus)
//   place W               "x y width height" of W as xwininfo gives them (the corner outside the
//                         border)
//   top W                 the window that holds W on the screen: its ancestor just below the root
//   title W               the title of W as xdotool's getwindowname gives it
//   wm T                  a window manager runs: the root window's _NET_SUPPORTING_WM_CHECK names
//                         a window (as xprop shows it)
//   snap W                a checksum of W's pixels (as xwd takes them: the border too, clipped to
//                         the screen); changed T W SUM until they differ from SUM
//   settled T W [FILE]    until W has been painted since it was last shown ("no" when it has not
//                         been by the time given), then until two pictures of W taken 50 ms apart
//                         are the same (at most 10 s more); the last picture as the PNG file FILE
//   screen T FILE         a picture of the screen as the PNG file FILE once none of the program's
//                         windows on it is mostly black and two pictures 50 ms apart are the same
//                         (a screen that never rests is taken as it is after 2 s); "no" and the
//                         black ones when time is up
//   black FILE            the program's windows that are mostly black in the PPM file FILE
//   shows T W R0 R1 G0 G1 B0 B1  window W has a pixel whose red, green and blue (0 to 255) lie
//                         within these bounds
//   file T PATH [RE]      file PATH exists, is not empty and (with RE) has a line that matches RE
//                         (a basic pattern, as grep's, byte by byte)
//
// And input, sent through the X server's XTEST extension event by event as xdotool sends it (to
// the window with the keyboard, or where the pointer is), answered once the server has taken it:
//
//   key MS SEQ...         key sequences as xdotool's key takes them: keysym names joined by "+"
//                         (Return, ctrl+r, alt+e, shift+Tab; ctrl, alt, shift, super and meta
//                         stand for the left keys), pressed and released as xdotool does, with a
//                         pause of MS/2 milliseconds after each key's press and its release
//   type MS TEXT          types TEXT (the rest of the line: a tab types Tab), with shift where a
//                         character needs it, MS milliseconds a character (half after the press)
//   mousemove W X Y       the pointer to (X, Y) of window W
//   click B N MS          N clicks of button B where the pointer is, a pause of MS milliseconds
//                         after each; each answered once the server has let the button up (a
//                         window manager may hold a click back)
//   mousedown B, mouseup B  button B pressed, released (the release answered as a click's)
//   keydown K, keyup K    the key named K (as key names it: shift, alt) pressed and held, released
//   close W WM            asks for W to close, as a click on its close box: through the window
//                         manager when WM is 1 (_NET_CLOSE_WINDOW), else by the request a window
//                         manager sends the window (WM_DELETE_WINDOW)

#include <malloc.h>
#include <png.h>
#include <poll.h>
#include <regex.h>
#include <strings.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
// After the standard headers: Xlib's macros (Bool, Status, None) would clash with theirs. Only its
// table of keysym names is used.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds first_pause{5}, longest_pause{250};

xcb_connection_t* conn = nullptr;
xcb_window_t root = 0;
int screen_w = 0, screen_h = 0;

struct Atoms {
    xcb_atom_t net_wm_name, net_wm_pid, net_wm_window_type, dialog, wm_state, net_active_window,
        net_supporting_wm_check;
} atoms;

// Replies of xcb, freed with free().
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

xcb_atom_t intern(const char* name) {
    auto r = reply(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// ---- What is known of the windows

// Each window the watcher has come across, asked for the events that tell of its children (their
// creation, mapping, stacking, end) and of its properties. Its children and properties are read
// once and again only after such an event says they changed: a window manager's frames hold a
// dozen windows each, and the watcher looks at all of them each time it looks.
struct Known {
    uint32_t events = 0;  // the events asked for
    bool children_known = false;
    std::vector<xcb_window_t> children;  // bottom to top
    bool properties_known = false;
    std::string name;       // WM_NAME, as xdotool matches titles
    std::string net_name;   // _NET_WM_NAME, else WM_NAME, as xdotool prints titles
    std::string res_class;  // the class of WM_CLASS
    uint32_t pid = 0;       // _NET_WM_PID
    bool dialog = false;    // _NET_WM_WINDOW_TYPE holds _NET_WM_WINDOW_TYPE_DIALOG
};
std::unordered_map<xcb_window_t, Known> known;

// The window `w` as known, asked for the events of every window and for `more` (those of the
// window itself, say, for a window that a question is about).
Known& know(xcb_window_t w, uint32_t more = 0) {
    Known& k = known[w];
    const uint32_t events =
        k.events | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE | more;
    if (events != k.events) {
        k.events = events;
        xcb_change_window_attributes(conn, w, XCB_CW_EVENT_MASK, &events);
    }
    return k;
}

void forget_children(xcb_window_t w) {
    if (auto it = known.find(w); it != known.end()) it->second.children_known = false;
}

void forget_keyboard();

// What an event may change in an answer, so that a question waiting on it looks again.
enum News : unsigned { no_news = 0, structure = 1, properties = 2, focus = 4, drawing = 8 };

// ---- What has been drawn on the screen

// Without compositing, a window just shown holds what the screen held there before (another
// window's remnant, the black of the root) until its program paints it: the toolkit's windows have
// no background for the server to fill. The X server's DAMAGE extension, asked about the root
// window, reports every rectangle drawn on the screen, in order with the events that tell of
// windows being shown. So a window has been painted once a rectangle drawn after it (or the frame
// around it) was last shown meets it.
uint8_t damage_event = 0;  // the extension's first event; 0 without the extension
struct Drawn {
    int x, y, w, h;
};
std::vector<Drawn> drawn;               // the rectangles drawn, in order, the oldest dropped
uint64_t drawn_dropped = 0;             // how many were dropped
constexpr size_t most_drawn = 1 << 20;  // kept at most: a script's windows draw far fewer
// For each window shown, the count of rectangles drawn before it was last shown.
std::unordered_map<xcb_window_t, uint64_t> shown_at;

void start_damage() {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_damage_id);
    if (ext == nullptr || !ext->present) return;
    std::free(xcb_damage_query_version_reply(
        conn, xcb_damage_query_version(conn, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    xcb_damage_create(conn, xcb_generate_id(conn), root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    damage_event = ext->first_event;
}

void take_drawn(const xcb_damage_notify_event_t* d) {
    if (drawn.size() == most_drawn) {
        drawn.erase(drawn.begin(), drawn.begin() + most_drawn / 2);
        drawn_dropped += most_drawn / 2;
    }
    // On the root the rectangle's corner is the screen's.
    drawn.push_back({d->area.x, d->area.y, d->area.width, d->area.height});
}

// Takes in one event: forgets what it says has changed, and tells what kind of news it is.
unsigned take_in(const xcb_generic_event_t* e) {
    if (damage_event != 0 && (e->response_type & 0x7F) == damage_event + XCB_DAMAGE_NOTIFY) {
        take_drawn(reinterpret_cast<const xcb_damage_notify_event_t*>(e));
        return drawing;
    }
    switch (e->response_type & 0x7F) {
    case XCB_CREATE_NOTIFY: {
        const auto* c = reinterpret_cast<const xcb_create_notify_event_t*>(e);
        // A new window can have the id of one that has gone: the ids of a client that ended go to
        // the next, and a window asked about after its end stays known. What is known under the
        // id is read again, and the events are asked of the new window (asking again is harmless
        // when the window was already read as this one).
        if (auto it = known.find(c->window); it != known.end()) {
            Known& k = it->second;
            k.children_known = k.properties_known = false;
            k.children.clear();
            xcb_change_window_attributes(conn, c->window, XCB_CW_EVENT_MASK, &k.events);
        }
        forget_children(c->parent);
        return structure;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(e);
        if (d->event != d->window) forget_children(d->event);
        known.erase(d->window);
        shown_at.erase(d->window);
        return structure;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* r = reinterpret_cast<const xcb_reparent_notify_event_t*>(e);
        if (r->event != r->window) forget_children(r->event);
        forget_children(r->parent);
        return structure;
    }
    case XCB_MAP_NOTIFY:
        shown_at[reinterpret_cast<const xcb_map_notify_event_t*>(e)->window] =
            drawn_dropped + drawn.size();
        return structure;
    case XCB_UNMAP_NOTIFY: return structure;
    // A change of the stacking order (the order in which windows are searched).
    case XCB_CONFIGURE_NOTIFY: {
        const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
        if (c->event != c->window) forget_children(c->event);
        return no_news;
    }
    case XCB_CIRCULATE_NOTIFY:
        forget_children(reinterpret_cast<const xcb_circulate_notify_event_t*>(e)->event);
        return no_news;
    case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        // Not the properties that toolkits change all the time (the time of the last input).
        if (p->atom != XCB_ATOM_WM_NAME && p->atom != atoms.net_wm_name &&
            p->atom != XCB_ATOM_WM_CLASS && p->atom != atoms.net_wm_pid &&
            p->atom != atoms.net_wm_window_type && p->atom != atoms.wm_state &&
            p->atom != atoms.net_supporting_wm_check)
            return no_news;
        if (auto it = known.find(p->window); it != known.end()) it->second.properties_known = false;
        return properties;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: return focus;
    case XCB_MAPPING_NOTIFY: forget_keyboard(); return no_news;
    default: return no_news;  // errors of requests about windows that have gone, say
    }
}

// Takes in the events that have arrived; what kinds of news they were.
unsigned take_events() {
    unsigned news = no_news;
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
        news |= take_in(e);
        std::free(e);
    }
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "x_watch: the X server has gone\n");
        std::exit(1);
    }
    return news;
}

// Takes in every event of a change made so far: the server sends them before the reply to a
// request made after.
void catch_up() {
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    take_events();
}

// ---- Waiting

// Waits until `ready` holds or `seconds` have passed; whether it holds. It looks again as soon as
// the X server has news of a kind in `wake`, or one of the file descriptors `fds` has (`drain`
// reads what they had to say), else after a pause that doubles from 5 ms up to 250 ms.
bool wait_until(double seconds, unsigned wake, const std::function<bool()>& ready,
                const std::vector<int>& fds = {}, const std::function<void()>& drain = {}) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(seconds));
    milliseconds pause = first_pause;
    auto next_look = Clock::now() + pause;
    for (;;) {
        if (ready()) return true;
        if (Clock::now() >= deadline) return false;
        // Events read meanwhile (with the replies) would not wake the poll below.
        if (take_events() & wake) continue;
        for (bool news = false; !news;) {
            const auto now = Clock::now(), until = std::min(next_look, deadline);
            if (now >= until) {
                pause = std::min(pause * 2, longest_pause);
                next_look = now + pause;
                break;
            }
            std::vector<pollfd> pfds{{xcb_get_file_descriptor(conn), POLLIN, 0}};
            for (int fd : fds) pfds.push_back({fd, POLLIN, 0});
            const auto left = std::chrono::ceil<milliseconds>(until - now);
            poll(pfds.data(), pfds.size(), static_cast<int>(left.count()));
            news = (take_events() & wake) != 0;
            for (size_t i = 1; i < pfds.size(); ++i)
                if (pfds[i].revents != 0) {
                    if (drain) drain();
                    news = true;
                }
        }
    }
}

// ---- Windows

std::string latin1_to_utf8(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string property_text(xcb_get_property_reply_t* r) {
    if (r == nullptr || r->format != 8) return {};
    const char* v = static_cast<const char*>(xcb_get_property_value(r));
    std::string s(v, v + xcb_get_property_value_length(r));
    return r->type == XCB_ATOM_STRING ? latin1_to_utf8(s) : s;
}

// Reads the properties of windows `ws` that are not known, with one round trip for all.
void learn_properties(const std::vector<xcb_window_t>& ws) {
    struct Asked {
        xcb_window_t w;
        xcb_get_property_cookie_t name, net_name, wm_class, pid, type;
    };
    std::vector<Asked> asked;
    for (xcb_window_t w : ws)
        if (!know(w).properties_known) {
            auto property = [w](xcb_atom_t a, xcb_atom_t type) {
                return xcb_get_property(conn, 0, w, a, type, 0, 4096);
            };
            asked.push_back({w, property(XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY),
                             property(atoms.net_wm_name, XCB_GET_PROPERTY_TYPE_ANY),
                             property(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING),
                             property(atoms.net_wm_pid, XCB_ATOM_CARDINAL),
                             property(atoms.net_wm_window_type, XCB_ATOM_ATOM)});
        }
    for (const Asked& a : asked) {
        auto name = reply(xcb_get_property_reply(conn, a.name, nullptr));
        auto net_name = reply(xcb_get_property_reply(conn, a.net_name, nullptr));
        auto wm_class = reply(xcb_get_property_reply(conn, a.wm_class, nullptr));
        auto pid = reply(xcb_get_property_reply(conn, a.pid, nullptr));
        auto type = reply(xcb_get_property_reply(conn, a.type, nullptr));
        auto it = known.find(a.w);
        if (it == known.end()) continue;
        Known& k = it->second;
        k.name = property_text(name.get());
        k.net_name = property_text(net_name.get());
        if (k.net_name.empty()) k.net_name = k.name;
        const std::string cls = property_text(wm_class.get());
        const size_t nul = cls.find('\0');
        k.res_class =
            nul == std::string::npos ? "" : cls.substr(nul + 1, cls.find('\0', nul + 1) - nul - 1);
        k.pid = pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4
                    ? *static_cast<const uint32_t*>(xcb_get_property_value(pid.get()))
                    : 0;
        k.dialog = false;
        if (type && type->format == 32) {
            const auto* t = static_cast<const xcb_atom_t*>(xcb_get_property_value(type.get()));
            const auto* end = t + xcb_get_property_value_length(type.get()) / 4;
            k.dialog = std::find(t, end, atoms.dialog) != end;
        }
        k.properties_known = true;
    }
    xcb_flush(conn);
}

// Every window as it is now, in the order xdotool's search visits them: the root, then the
// children of a window (bottom to top) and, child by child, the windows below each. The
// children that are not known are read a level at a time, with one round trip for each level,
// and then the properties not known.
std::vector<xcb_window_t> all_windows() {
    catch_up();
    std::vector<xcb_window_t> level{root};
    while (!level.empty()) {
        std::vector<std::pair<xcb_window_t, xcb_query_tree_cookie_t>> asked;
        for (xcb_window_t w : level)
            if (!know(w).children_known) asked.emplace_back(w, xcb_query_tree(conn, w));
        for (auto [w, cookie] : asked) {
            auto r = reply(xcb_query_tree_reply(conn, cookie, nullptr));
            auto it = known.find(w);
            if (it == known.end()) continue;  // destroyed meanwhile
            Known& k = it->second;
            k.children.clear();
            if (r) {
                const xcb_window_t* c = xcb_query_tree_children(r.get());
                k.children.assign(c, c + xcb_query_tree_children_length(r.get()));
            }
            k.children_known = true;
        }
        std::vector<xcb_window_t> next;
        for (xcb_window_t w : level)
            if (auto it = known.find(w); it != known.end())
                next.insert(next.end(), it->second.children.begin(), it->second.children.end());
        level = std::move(next);
    }
    std::vector<xcb_window_t> order{root};
    std::function<void(xcb_window_t)> visit = [&](xcb_window_t w) {
        const auto it = known.find(w);
        if (it == known.end()) return;
        const std::vector<xcb_window_t> children = it->second.children;
        for (xcb_window_t c : children) know(c);
        order.insert(order.end(), children.begin(), children.end());
        for (xcb_window_t c : children) visit(c);
    };
    visit(root);

    learn_properties(order);
    return order;
}

const Known& properties_of(xcb_window_t w) { return known.at(w); }

struct Attributes {
    bool viewable = false, override_redirect = false;
};
// The attributes of windows `ws` as they are now, read with one round trip for all.
std::vector<Attributes> attributes(const std::vector<xcb_window_t>& ws) {
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (xcb_window_t w : ws) cookies.push_back(xcb_get_window_attributes(conn, w));
    std::vector<Attributes> out;
    for (auto cookie : cookies) {
        auto a = reply(xcb_get_window_attributes_reply(conn, cookie, nullptr));
        out.push_back(
            {a && a->map_state == XCB_MAP_STATE_VIEWABLE, a && a->override_redirect != 0});
    }
    return out;
}

// The windows, in xdotool's order, whose properties pass `test` and whose attributes (when
// `shown` is given) pass `shown`.
std::vector<xcb_window_t> windows(const std::function<bool(const Known&)>& test,
                                  const std::function<bool(const Attributes&)>& shown = {}) {
    std::vector<xcb_window_t> found;
    for (xcb_window_t w : all_windows())
        if (test(properties_of(w))) found.push_back(w);
    if (!shown) return found;
    const std::vector<Attributes> a = attributes(found);
    std::vector<xcb_window_t> out;
    for (size_t i = 0; i < found.size(); ++i)
        if (shown(a[i])) out.push_back(found[i]);
    return out;
}
bool viewable(const Attributes& a) { return a.viewable; }

// A pattern as xdotool's search takes it (extended, any case), or as grep takes it (basic).
struct Pattern {
    regex_t re{};
    bool ok = false;
    Pattern(const std::string& text, int flags) {
        ok = regcomp(&re, text.c_str(), flags | REG_NOSUB) == 0;
    }
    ~Pattern() {
        if (ok) regfree(&re);
    }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    // Whether bytes [begin, end) hold a match (they may hold NULs).
    bool in(const char* begin, const char* end) const {
        regmatch_t m{0, static_cast<regoff_t>(end - begin)};
        return ok && regexec(&re, begin, 1, &m, REG_STARTEND) == 0;
    }
    bool in(const std::string& s) const { return in(s.data(), s.data() + s.size()); }
};

// The window with the keyboard as xdotool's getwindowfocus names it: the focus window or its
// first ancestor that a window manager has marked (WM_STATE), else the focus window itself.
xcb_window_t focus_window() {
    auto f = reply(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    if (!f || f->focus == XCB_NONE || f->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return 0;
    for (xcb_window_t w = f->focus; w != XCB_NONE;) {
        auto state = reply(xcb_get_property_reply(
            conn, xcb_get_property(conn, 0, w, atoms.wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            nullptr));
        if (state && state->type != XCB_ATOM_NONE) return w;
        auto tree = reply(xcb_query_tree_reply(conn, xcb_query_tree(conn, w), nullptr));
        if (!tree) break;
        w = tree->parent;
    }
    return f->focus;
}

struct Place {
    int x, y, w, h, border;
};
// Where window `w` is: the corner outside its border on the screen, its size inside the border.
std::optional<Place> place_of(xcb_window_t w) {
    auto g = reply(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr));
    if (!g) return std::nullopt;
    const int16_t b = static_cast<int16_t>(-g->border_width);
    auto t = reply(xcb_translate_coordinates_reply(
        conn, xcb_translate_coordinates(conn, w, root, b, b), nullptr));
    if (!t) return std::nullopt;
    return Place{t->dst_x, t->dst_y, g->width, g->height, g->border_width};
}

xcb_window_t top_of(xcb_window_t w) {
    for (;;) {
        auto tree = reply(xcb_query_tree_reply(conn, xcb_query_tree(conn, w), nullptr));
        if (!tree || tree->parent == XCB_NONE || tree->parent == root) return w;
        w = tree->parent;
    }
}

// Whether window `w` has been painted since it was last shown: whether a rectangle drawn on the
// screen since it or one of its ancestors (a window manager's frame, shown after the window in it)
// was last shown meets it. Always true without the DAMAGE extension.
bool painted(xcb_window_t w) {
    if (damage_event == 0) return true;
    catch_up();
    const std::optional<Place> at = place_of(w);
    if (!at) return false;
    uint64_t since = 0;
    for (xcb_window_t a = w; a != XCB_NONE && a != root;) {
        if (const auto it = shown_at.find(a); it != shown_at.end())
            since = std::max(since, it->second);
        auto tree = reply(xcb_query_tree_reply(conn, xcb_query_tree(conn, a), nullptr));
        a = tree ? tree->parent : XCB_NONE;
    }
    const int left = at->x + at->border, top = at->y + at->border;
    const int right = left + at->w, bottom = top + at->h;
    for (size_t i = since > drawn_dropped ? since - drawn_dropped : 0; i < drawn.size(); ++i) {
        const Drawn& d = drawn[i];
        if (d.x < right && d.x + d.w > left && d.y < bottom && d.y + d.h > top) return true;
    }
    return false;
}

// Asks for window `w` to have the keyboard, in front.
void ask_focus(xcb_window_t w, bool wm) {
    if (wm) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = atoms.net_active_window;
        m.data.data32[0] = 2;  // asked for by a pager, which the window manager obeys
        m.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(conn, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&m));
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(conn, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(conn, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
    }
    xcb_flush(conn);
}

// Asks for window `w` to close, as its close box does: through the window manager when `wm` (a
// pager's request, which the window manager answers as a click on the frame's close button, if it
// lets the window be closed), else with the request a window manager sends the window itself.
void ask_close(xcb_window_t w, bool wm) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = w;
    if (wm) {
        m.type = intern("_NET_CLOSE_WINDOW");
        m.data.data32[0] = XCB_CURRENT_TIME;
        m.data.data32[1] = 2;  // asked for by a pager
        xcb_send_event(conn, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&m));
    } else {
        m.type = intern("WM_PROTOCOLS");
        m.data.data32[0] = intern("WM_DELETE_WINDOW");
        m.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(conn, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
    }
    xcb_flush(conn);
}

// ---- Pictures

// Pixels as the X server keeps them: a 32-bit word each, its colours where the visual says.
int red_shift = 16, green_shift = 8, blue_shift = 0;

struct Picture {
    bool ok = false;
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // w * h pixels, row by row

    bool operator==(const Picture& o) const = default;
    uint8_t red(size_t i) const { return static_cast<uint8_t>(px[i] >> red_shift); }
    uint8_t green(size_t i) const { return static_cast<uint8_t>(px[i] >> green_shift); }
    uint8_t blue(size_t i) const { return static_cast<uint8_t>(px[i] >> blue_shift); }
    // The grey of pixel i, 0 to 255, as netpbm's ppmtopgm makes it.
    int grey(size_t i) const {
        return (299 * red(i) + 587 * green(i) + 114 * blue(i) + 500) / 1000;
    }
};

// The pixels of window `w` from (`x`, `y`) of it, `width` by `height` (which must lie on the
// screen).
Picture image_of(xcb_window_t w, int x, int y, int width, int height) {
    Picture p;
    auto image = reply(xcb_get_image_reply(
        conn,
        xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), ~0u),
        nullptr));
    // Only what this X server makes of a window of 24 bits or more: 32 bits a pixel, in the
    // byte order of this machine (a server on the same machine).
    const size_t n = static_cast<size_t>(width) * height;
    if (!image || image->depth < 24 ||
        static_cast<size_t>(xcb_get_image_data_length(image.get())) != n * 4)
        return p;
    const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
    p.px.assign(data, data + n);
    p.w = width, p.h = height, p.ok = true;
    return p;
}

// A picture of window `w` as xwd takes it: the window with its border, clipped to the screen.
Picture picture(xcb_window_t w) {
    const std::optional<Place> at = place_of(w);
    if (!at) return {};
    int x = at->x, y = at->y, width = at->w + 2 * at->border, height = at->h + 2 * at->border;
    if (x < 0) width += x, x = 0;
    if (y < 0) height += y, y = 0;
    width = std::min(width, screen_w - x);
    height = std::min(height, screen_h - y);
    if (width <= 0 || height <= 0) return {};
    return image_of(w, x - at->x - at->border, y - at->y - at->border, width, height);
}

std::string checksum(const Picture& p) {
    if (!p.ok) return "none";
    uint64_t h = 0xcbf29ce484222325u;  // FNV-1a, a pixel at a time
    auto add = [&h](uint64_t v) { h = (h ^ v) * 0x100000001b3u; };
    add(static_cast<uint64_t>(p.w) << 32 | static_cast<uint32_t>(p.h));
    for (uint32_t v : p.px) add(v);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The colours of picture `p` when it has 256 or fewer (in the order they first come), with the
// place of each pixel's colour among them in `index`; false when it has more.
bool colours_of(const Picture& p, std::vector<png_color>& colours, std::vector<uint8_t>& index) {
    // A table of the colours met, open addressing; a pixel mostly has its neighbour's colour.
    constexpr size_t slots = 1024;
    std::vector<uint32_t> key(slots, 0);  // a colour + 1, 0 for an empty slot
    std::vector<uint8_t> value(slots);
    const uint32_t mask = 0xffu << red_shift | 0xffu << green_shift | 0xffu << blue_shift;
    index.resize(p.px.size());
    uint32_t last = ~0u;
    uint8_t last_index = 0;
    for (size_t i = 0; i < p.px.size(); ++i) {
        const uint32_t c = p.px[i] & mask;
        if (c != last) {
            size_t h = (c * 2654435761u) >> 22;
            while (key[h] != 0 && key[h] != c + 1) h = (h + 1) % slots;
            if (key[h] == 0) {
                if (colours.size() == 256) return false;
                key[h] = c + 1;
                value[h] = static_cast<uint8_t>(colours.size());
                colours.push_back({p.red(i), p.green(i), p.blue(i)});
            }
            last = c, last_index = value[h];
        }
        index[i] = last_index;
    }
    return true;
}

// Writes picture `p` as the PNG file `path`, unfiltered and little compressed (the pictures of
// windows are small all the same, and a tenth as costly to make), with a palette when it has few
// colours (as windows mostly have: a third of the bytes to compress); whether it could.
bool write_png(const Picture& p, const std::string& path) {
    std::vector<png_color> colours;
    std::vector<uint8_t> index;
    const bool palette = colours_of(p, colours, index);
    std::vector<uint8_t> row(static_cast<size_t>(p.w) * 3);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Kept in memory: libpng's errors come back through longjmp.
    volatile bool ok = info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_compression_level(png, 1);
        png_set_compression_mem_level(png, 4);  // a smaller table of matches: faster, as small
        png_set_IHDR(png, info, static_cast<png_uint_32>(p.w), static_cast<png_uint_32>(p.h), 8,
                     palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (palette) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
        png_write_info(png, info);
        // Pixels whose bytes lie as blue, green, red and one unused (a word with red at bit 16
        // on this machine) go to libpng as they are, which drops the unused byte and turns the
        // others round.
        const bool as_kept = !palette && red_shift == 16 && green_shift == 8 && blue_shift == 0 &&
                             std::endian::native == std::endian::little;
        if (as_kept) {
            png_set_filler(png, 0, PNG_FILLER_AFTER);
            png_set_bgr(png);
        }
        for (size_t y = 0, i = 0; y < static_cast<size_t>(p.h); ++y) {
            if (palette) {
                png_write_row(png, index.data() + y * p.w);
            } else if (as_kept) {
                png_write_row(png, reinterpret_cast<png_const_bytep>(p.px.data() + y * p.w));
            } else {
                for (size_t x = 0; x < static_cast<size_t>(p.w); ++x, ++i)
                    row[3 * x] = p.red(i), row[3 * x + 1] = p.green(i), row[3 * x + 2] = p.blue(i);
                png_write_row(png, row.data());
            }
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

// A picture read from a PPM file of 8-bit colours.
Picture read_ppm(const std::string& path) {
    Picture p;
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    auto number = [&f] {
        int v = -1;
        f >> std::ws;
        while (f.peek() == '#') {
            f.ignore(1 << 20, '\n');
            f >> std::ws;
        }
        f >> v;
        return v;
    };
    f >> magic;
    const int w = number(), h = number(), max = number();
    if (magic != "P6" || w <= 0 || h <= 0 || max != 255) return p;
    f.get();
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    f.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    if (!f) return p;
    p.px.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < p.px.size(); ++i)
        p.px[i] = static_cast<uint32_t>(rgb[3 * i]) << red_shift |
                  static_cast<uint32_t>(rgb[3 * i + 1]) << green_shift |
                  static_cast<uint32_t>(rgb[3 * i + 2]) << blue_shift;
    p.ok = true, p.w = w, p.h = h;
    return p;
}

// The program's shown windows (those of class "tolvane", as xdotool's search --class matches).
struct Shown {
    Place at;
    std::string title;
};
std::vector<Shown> program_windows() {
    static const Pattern program("^tolvane$", REG_EXTENDED | REG_ICASE);
    std::vector<Shown> out;
    for (xcb_window_t w : windows([](const Known& k) { return program.in(k.res_class); }, viewable))
        if (const std::optional<Place> at = place_of(w))
            out.push_back({*at, properties_of(w).net_name});
    return out;
}

// Whether half the pixels or more of the rectangle [left, right) x [top, bottom) of picture `p`
// have a luminosity below 32 of 255 (counted until the answer is sure either way).
bool mostly_black(const Picture& p, int left, int top, int right, int bottom) {
    const long all = static_cast<long>(right - left) * (bottom - top);
    long dark = 0, light = 0;
    for (int y = top; y < bottom && 2 * dark < all && 2 * light <= all; ++y) {
        const size_t row = static_cast<size_t>(y) * p.w;
        for (int x = left; x < right; ++x) (p.grey(row + x) < 32 ? dark : light) += 1;
    }
    return 2 * dark >= all;
}

// Calls `look` with each of the program's windows that is large enough to tell (16 pixels each
// way) and the rectangle of the screen it takes, `left`, `top`, `right`, `bottom`, within a
// screen `width` by `height`.
void each_program_window(int width, int height,
                         const std::function<void(const Shown&, int, int, int, int)>& look) {
    for (const Shown& s : program_windows()) {
        const Place& a = s.at;
        if (a.w < 16 || a.h < 16) continue;
        const int left = std::max(a.x, 0), top = std::max(a.y, 0);
        const int right = std::min(a.x + a.w, width), bottom = std::min(a.y + a.h, height);
        if (right > left && bottom > top) look(s, left, top, right, bottom);
    }
}

// The program's windows that are mostly black in the picture `screen` of the whole screen, as
// `"title" (WxH+X+Y)`: the toolkit has not painted them.
std::vector<std::string> black_windows(const Picture& screen) {
    std::vector<std::string> black;
    each_program_window(screen.w, screen.h, [&](const Shown& s, int l, int t, int r, int b) {
        if (!mostly_black(screen, l, t, r, b)) return;
        std::ostringstream d;
        const Place& a = s.at;
        d << '"' << s.title << "\" (" << a.w << 'x' << a.h << '+' << a.x << '+' << a.y << ')';
        black.push_back(d.str());
    });
    return black;
}

// Whether none of the program's windows is mostly black on the screen now, looking only where
// they are (a fraction of the screen's pixels, as a rule).
bool all_painted() {
    bool painted = true;
    each_program_window(screen_w, screen_h, [&](const Shown&, int l, int t, int r, int b) {
        if (!painted) return;
        const Picture area = image_of(root, l, t, r - l, b - t);
        painted = area.ok && !mostly_black(area, 0, 0, area.w, area.h);
    });
    return painted;
}

// ---- Files

// Whether file `path` exists, is not empty and, with a pattern, has a line that matches it.
bool has_line(const std::string& path, const Pattern* pattern) {
    std::ifstream f(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (text.empty()) return false;
    if (pattern == nullptr) return true;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (pattern->in(text.data() + start, text.data() + end)) return true;
        start = end + 1;
    }
    return false;
}

// ---- Input

// The fields of `line` between the separators.
std::vector<std::string> split(const std::string& line, char separator = '\t') {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = line.find(separator, start)) != std::string::npos; start = end + 1)
        fields.push_back(line.substr(start, end - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The keyboard as the X server maps it, read when first needed and again after it changes: the
// keysyms of each keycode (without shift, with shift, then those of other groups and levels) and
// the modifiers' keys.
struct Keyboard {
    bool known = false;
    xcb_keycode_t first = 0;
    int per = 0;
    std::vector<xcb_keysym_t> syms;  // `per` for each keycode from `first` on
    // The keys of each modifier (shift, lock, control, mod1 to mod5), the first one first.
    std::vector<xcb_keycode_t> modifiers[8];
    xcb_keycode_t shift = 0;

    // The modifier that key `code` is one of, or -1.
    int modifier_of(xcb_keycode_t code) const {
        for (int m = 0; m < 8; ++m)
            if (std::find(modifiers[m].begin(), modifiers[m].end(), code) != modifiers[m].end())
                return m;
        return -1;
    }
} keyboard;

void forget_keyboard() { keyboard.known = false; }

const Keyboard& known_keyboard() {
    if (keyboard.known) return keyboard;
    const xcb_setup_t* setup = xcb_get_setup(conn);
    keyboard.first = setup->min_keycode;
    auto map = reply(xcb_get_keyboard_mapping_reply(
        conn,
        xcb_get_keyboard_mapping(conn, setup->min_keycode,
                                 static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr));
    auto mods =
        reply(xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr));
    keyboard.syms.clear();
    keyboard.per = 0;
    if (map) {
        keyboard.per = map->keysyms_per_keycode;
        const xcb_keysym_t* k = xcb_get_keyboard_mapping_keysyms(map.get());
        keyboard.syms.assign(k, k + xcb_get_keyboard_mapping_keysyms_length(map.get()));
    }
    for (int m = 0; m < 8; ++m) {
        keyboard.modifiers[m].clear();
        for (int i = 0; mods && i < mods->keycodes_per_modifier; ++i)
            if (const xcb_keycode_t code = xcb_get_modifier_mapping_keycodes(
                    mods.get())[m * mods->keycodes_per_modifier + i])
                keyboard.modifiers[m].push_back(code);
    }
    keyboard.shift = keyboard.modifiers[0].empty() ? 0 : keyboard.modifiers[0].front();
    keyboard.known = true;
    return keyboard;
}

// A key to press: its keycode, and whether shift is held for it.
struct Stroke {
    xcb_keycode_t code;
    bool shift;
};

// The key that gives keysym `sym`, as xdotool chooses it: the lowest keycode that gives it, with
// shift when only the shifted key does.
std::optional<Stroke> stroke_of(xcb_keysym_t sym) {
    const Keyboard& k = known_keyboard();
    if (sym == 0 || k.per == 0) return std::nullopt;
    for (size_t i = 0; i + 1 < k.syms.size(); i += k.per) {
        const auto code = static_cast<xcb_keycode_t>(k.first + i / k.per);
        if (k.syms[i] == sym) return Stroke{code, false};
        if (k.per > 1 && k.syms[i + 1] == sym && k.shift != 0) return Stroke{code, true};
    }
    return std::nullopt;
}

// The keysym of a key named as xdotool names it: by its keysym name, or by one of xdotool's
// short names of the modifiers.
xcb_keysym_t keysym_named(std::string name) {
    static const char* const short_names[][2] = {{"alt", "Alt_L"},         {"ctrl", "Control_L"},
                                                 {"control", "Control_L"}, {"meta", "Meta_L"},
                                                 {"super", "Super_L"},     {"shift", "Shift_L"}};
    for (const auto& [short_name, keysym_name] : short_names)
        if (strcasecmp(name.c_str(), short_name) == 0) name = keysym_name;
    return static_cast<xcb_keysym_t>(XStringToKeysym(name.c_str()));
}

// The keysym that types character `c`: Latin-1 characters are their own keysyms, others are
// keysyms by their Unicode numbers.
xcb_keysym_t keysym_of(char32_t c) {
    if (c == '\n') return 0xff0d;  // Return
    if (c == '\t') return 0xff09;  // Tab
    if ((c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c <= 0xff)) return c;
    return 0x01000000 | c;
}

// The characters of UTF-8 text (a byte that does not start one counts as a Latin-1 character).
std::u32string characters(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t more = byte >= 0xf0 ? 3 : byte >= 0xe0 ? 2 : byte >= 0xc0 ? 1 : 0;
        char32_t c = more == 0 ? byte : byte & (0x3f >> more);
        size_t n = 1;
        for (; n <= more && i + n < text.size() && (text[i + n] & 0xc0) == 0x80; ++n)
            c = c << 6 | (text[i + n] & 0x3f);
        if (n <= more) c = byte, n = 1;
        out += c;
        i += n;
    }
    return out;
}

void fake(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    xcb_test_fake_input(conn, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root : 0,
                        x, y, 0);
}

// Presses or releases key `s` (shift first, as xdotool sends it, when the key needs it), has the
// server take it (catch_up) and waits `pause`.
void send_key(const Stroke& s, bool press, std::chrono::microseconds pause) {
    const uint8_t type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    if (s.shift) fake(type, known_keyboard().shift);
    fake(type, s.code);
    catch_up();
    std::this_thread::sleep_for(pause);
}

// Whether the pointer's button `button` is down, as the X server has it.
bool button_down(uint8_t button) {
    auto p = reply(xcb_query_pointer_reply(conn, xcb_query_pointer(conn, root), nullptr));
    return p && (p->mask & (XCB_BUTTON_MASK_1 << (button - 1))) != 0;
}

// Button `button` pressed or released where the pointer is. A release is answered once the server
// has let the button up, which it does only when it has handled the click: a window manager that
// grabs clicks synchronously (to give the keyboard to the window clicked) holds the pointer's
// events back until it lets them go on, while keys are not held, so keys sent at once would reach
// the program ahead of the click.
void send_button(uint8_t button, bool press) {
    fake(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button);
    catch_up();
    if (press) return;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    milliseconds pause{1};
    while (button_down(button) && Clock::now() < deadline) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, milliseconds(50));
    }
}

// ---- Questions

struct Answer {
    bool ok;
    std::string payload;
};

template <typename T>
std::string join(const std::vector<T>& items) {
    std::ostringstream out;
    for (size_t i = 0; i < items.size(); ++i) out << (i == 0 ? "" : "\x1e") << items[i];
    return out.str();
}

// A question's words, the verb first.
struct Words {
    std::vector<std::string> words;
    std::string operator[](size_t i) const { return i < words.size() ? words[i] : std::string(); }
    double seconds(size_t i) const { return std::strtod((*this)[i].c_str(), nullptr); }
    uint32_t number(size_t i) const {
        return static_cast<uint32_t>(std::strtoul((*this)[i].c_str(), nullptr, 0));
    }
    int integer(size_t i) const {
        return static_cast<int>(std::strtol((*this)[i].c_str(), nullptr, 10));
    }
};

const Pattern& tolvane_title() {
    static const Pattern p("^Tolvane$", REG_EXTENDED | REG_ICASE);
    return p;
}

Answer find(const Words& q) {
    const bool visible = q[2] == "1";
    const Pattern title(q[3], REG_EXTENDED | REG_ICASE);
    std::vector<xcb_window_t> ids;
    const bool ok = wait_until(q.seconds(1), structure | properties, [&] {
        auto titled = [&title](const Known& k) { return title.in(k.name); };
        ids = visible ? windows(titled, viewable) : windows(titled);
        return !ids.empty();
    });
    return {ok, join(ids)};
}

Answer none(const Words& q) {
    const Pattern title(q[2], REG_EXTENDED | REG_ICASE);
    return {
        wait_until(
            q.seconds(1), structure | properties,
            [&] {
                return windows([&](const Known& k) { return title.in(k.name); }, viewable).empty();
            }),
        ""};
}

Answer hidden(const Words& q) {
    const xcb_window_t w = q.number(2);
    know(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    return {wait_until(q.seconds(1), structure, [&] { return !attributes({w})[0].viewable; }), ""};
}

// The program's messages and questions: its dialogs titled "Tolvane"; the shown ones unless
// `made` (those made, shown or not).
std::vector<xcb_window_t> alerts(uint32_t pid, bool made = false) {
    auto test = [pid](const Known& k) {
        return k.pid == pid && k.dialog && tolvane_title().in(k.name);
    };
    return made ? windows(test) : windows(test, viewable);
}

Answer alert(const Words& q) {
    std::vector<xcb_window_t> ids;
    const bool ok = wait_until(q.seconds(1), structure | properties, [&] {
        ids = alerts(q.number(2), q[3] == "1");
        return !ids.empty();
    });
    return {ok, join(ids)};
}

Answer noalert(const Words& q) {
    return {wait_until(q.seconds(1), structure | properties,
                       [&] { return alerts(q.number(2)).empty(); }),
            ""};
}

Answer menus(const Words& q) {
    const uint32_t pid = q.number(2), n = q.number(3);
    std::vector<xcb_window_t> open;
    const bool ok = wait_until(q.seconds(1), structure | properties, [&] {
        open = windows([pid](const Known& k) { return k.pid == pid; },
                       [](const Attributes& a) { return a.viewable && a.override_redirect; });
        return n == 0 ? open.empty() : open.size() >= n;
    });
    return {ok, join(open)};
}

Answer owner(const Words& q) {
    auto r = reply(xcb_get_property_reply(
        conn,
        xcb_get_property(conn, 0, q.number(1), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    const xcb_window_t o = r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4
                               ? *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()))
                               : 0;
    return {true, std::to_string(o)};
}

// The names of the atoms that property PROPERTY of window W lists, one a line.
Answer atom_names(const Words& q) {
    const std::string name = q[2];
    const xcb_atom_t property = intern(name.c_str());
    auto r = reply(xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, q.number(1), property, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!r || r->format != 32) return {false, ""};
    const auto* list = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
    std::string names;
    for (int i = 0; i < xcb_get_property_value_length(r.get()) / 4; ++i) {
        auto n = reply(xcb_get_atom_name_reply(conn, xcb_get_atom_name(conn, list[i]), nullptr));
        if (!n) continue;
        if (!names.empty()) names += '\x1e';
        names.append(xcb_get_atom_name_name(n.get()), xcb_get_atom_name_name_length(n.get()));
    }
    return {true, names};
}

Answer close_window(const Words& q) {
    ask_close(q.number(1), q[2] == "1");
    return {true, ""};
}

Answer keyboard_window(const Words&) {
    const xcb_window_t f = focus_window();
    return {f != 0, f != 0 ? std::to_string(f) : ""};
}

// Where the pointer is, and the window on the screen under it: the root's child there (a window
// manager's frame, or a window itself without one), else the root.
Answer pointer(const Words&) {
    auto p = reply(xcb_query_pointer_reply(conn, xcb_query_pointer(conn, root), nullptr));
    if (!p) return {false, ""};
    std::ostringstream text;
    text << p->root_x << ' ' << p->root_y << ' ' << (p->child != XCB_NONE ? p->child : root);
    return {true, text.str()};
}

Answer focused(const Words& q) {
    const xcb_window_t w = q.number(2);
    know(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE);
    return {wait_until(q.seconds(1), focus, [&] { return focus_window() == w; }), ""};
}

// Asks again while the window has not got the keyboard (a menu or dialog that closes meanwhile
// may hand it back late), after 50 ms, then less and less often.
Answer activate(const Words& q) {
    const xcb_window_t w = q.number(2);
    const bool wm = q[3] == "1";
    know(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE);
    auto next_ask = Clock::now();
    milliseconds interval{50};
    return {wait_until(q.seconds(1), focus | structure,
                       [&] {
                           if (focus_window() == w) return true;
                           if (Clock::now() >= next_ask) {
                               ask_focus(w, wm);
                               next_ask = Clock::now() + interval;
                               interval = std::min(interval * 2, longest_pause);
                           }
                           return false;
                       }),
            ""};
}

// The window of process PID with the keyboard, else the first shown window that is the
// process's or has a title (as xdotool's search --onlyvisible --pid PID --name '.+' finds it).
Answer program(const Words& q) {
    const uint32_t pid = q.number(1);
    const xcb_window_t f = focus_window();
    catch_up();
    if (f != 0) {
        learn_properties({f});
        if (properties_of(f).pid == pid) return {true, std::to_string(f)};
    }
    const std::vector<xcb_window_t> ids =
        windows([pid](const Known& k) { return k.pid == pid || !k.name.empty(); }, viewable);
    if (ids.empty()) return {false, ""};
    return {true, std::to_string(ids.front())};
}

Answer place(const Words& q) {
    const std::optional<Place> p = place_of(q.number(1));
    if (!p) return {false, ""};
    std::ostringstream text;
    text << p->x << ' ' << p->y << ' ' << p->w << ' ' << p->h;
    return {true, text.str()};
}

Answer top(const Words& q) { return {true, std::to_string(top_of(q.number(1)))}; }

Answer title(const Words& q) {
    const xcb_window_t w = q.number(1);
    catch_up();
    learn_properties({w});
    return {true, properties_of(w).net_name};
}

Answer wm(const Words& q) {
    return {wait_until(q.seconds(1), properties,
                       [] {
                           auto r = reply(xcb_get_property_reply(
                               conn,
                               xcb_get_property(conn, 0, root, atoms.net_supporting_wm_check,
                                                XCB_ATOM_WINDOW, 0, 1),
                               nullptr));
                           return r && r->format == 32 &&
                                  xcb_get_property_value_length(r.get()) >= 4;
                       }),
            ""};
}

Answer snap(const Words& q) { return {true, checksum(picture(q.number(1)))}; }

Answer changed(const Words& q) {
    return {
        wait_until(q.seconds(1), no_news, [&] { return checksum(picture(q.number(2))) != q[3]; }),
        ""};
}

// Once the window has been painted, two pictures a fixed 50 ms apart; between tries the pause
// grows. A window that never rests (a running progress bar) is taken as it is after 10 s.
Answer settled(const Words& q) {
    const xcb_window_t w = q.number(2);
    if (!wait_until(q.seconds(1), drawing | structure, [w] { return painted(w); }))
        return {false, "window " + q[2] + " was not painted"};
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    milliseconds pause = first_pause;
    Picture last;
    for (;;) {
        const Picture first = picture(w);
        std::this_thread::sleep_for(milliseconds(50));
        last = picture(w);
        if (last == first || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, longest_pause);
    }
    return {q[3].empty() || (last.ok && write_png(last, q[3])), ""};
}

Answer shows(const Words& q) {
    const xcb_window_t w = q.number(2);
    auto within = [&q](uint8_t v, size_t i) { return v >= q.number(i) && v <= q.number(i + 1); };
    return {
        wait_until(q.seconds(1), no_news,
                   [&] {
                       const Picture p = picture(w);
                       for (size_t i = 0; i < p.px.size(); ++i)
                           if (within(p.red(i), 3) && within(p.green(i), 5) && within(p.blue(i), 7))
                               return true;
                       return false;
                   }),
        ""};
}

// The screen as a user sees it. Without compositing, the area of a window just mapped shows what
// was there before (a menu's remnant, or black inside a window manager's frame) until the program
// paints it: so it looks again at the program's windows alone until none is black, then takes two
// pictures of the whole screen 50 ms apart until they are the same. A screen that never rests (a
// run's progress, a blinking caret) is taken as it is once 2 s have passed, if none is black.
Answer screen(const Words& q) {
    const auto restless = Clock::now() + std::chrono::seconds(2);
    Picture screen;
    const bool ok = wait_until(q.seconds(1), no_news, [&] {
        if (!all_painted()) return false;
        const Picture first = picture(root);
        if (!first.ok || !black_windows(first).empty()) return false;
        if (Clock::now() >= restless) {
            screen = first;
            return true;
        }
        std::this_thread::sleep_for(milliseconds(50));
        screen = picture(root);
        return screen == first;
    });
    if (!ok) screen = picture(root);
    if (!screen.ok || !write_png(screen, q[2])) return {false, "no picture of the screen"};
    const std::vector<std::string> black = black_windows(screen);
    return {black.empty(), join(black)};
}

Answer black(const Words& q) {
    const Picture screen = read_ppm(q[1]);
    if (!screen.ok) return {false, "not a picture: " + q[1]};
    return {true, join(black_windows(screen))};
}

// Looks again whenever something in the file's folder changes.
Answer file(const Words& q) {
    const std::string path = q[2];
    std::optional<Pattern> pattern;
    if (!q[3].empty()) pattern.emplace(q[3], 0);
    static const int notes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int watch =
        notes < 0
            ? -1
            : inotify_add_watch(notes, folder.empty() ? "." : folder.c_str(),
                                IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB);
    auto drain = [] {
        char buffer[4096];
        while (read(notes, buffer, sizeof buffer) > 0) {
        }
    };
    const bool ok = wait_until(
        q.seconds(1), no_news, [&] { return has_line(path, pattern ? &*pattern : nullptr); },
        watch >= 0 ? std::vector<int>{notes} : std::vector<int>{}, drain);
    if (watch >= 0) {
        inotify_rm_watch(notes, watch);
        drain();
    }
    return {ok, ""};
}

// A pause of `ms` milliseconds split in two: after a key's press and after its release.
std::chrono::microseconds half(uint32_t ms) { return std::chrono::microseconds(ms * 500); }

// A key sequence goes as xdotool sends it: each key pressed in turn (shift first for one that
// needs it), each modifier once; then the modifiers held released, in the order of the modifier
// map (shift, lock, control, mod1...), then the other keys in turn.
Answer key(const Words& q) {
    std::vector<std::vector<Stroke>> sequences;
    for (size_t i = 2; i < q.words.size(); ++i) {
        std::vector<Stroke> keys;
        for (const std::string& name : split(q[i], '+')) {
            const std::optional<Stroke> s = stroke_of(keysym_named(name));
            if (!s) return {false, "no key named \"" + name + "\""};
            keys.push_back(*s);
        }
        sequences.push_back(keys);
    }
    const Keyboard& k = known_keyboard();
    const auto pause = half(q.number(1));
    for (const std::vector<Stroke>& keys : sequences) {
        xcb_keycode_t held[8] = {};  // the key held of each modifier
        for (const Stroke& s : keys) {
            if (s.shift && held[0] == 0) fake(XCB_KEY_PRESS, held[0] = k.shift);
            const int m = k.modifier_of(s.code);
            if (m < 0 || held[m] == 0) fake(XCB_KEY_PRESS, s.code);
            if (m >= 0 && held[m] == 0) held[m] = s.code;
            catch_up();
            std::this_thread::sleep_for(pause);
        }
        for (xcb_keycode_t code : held)
            if (code != 0) fake(XCB_KEY_RELEASE, code);
        for (const Stroke& s : keys) {
            if (k.modifier_of(s.code) < 0) fake(XCB_KEY_RELEASE, s.code);
            catch_up();
            std::this_thread::sleep_for(pause);
        }
    }
    return {true, ""};
}

Answer type(const Words& q) {
    std::string text = q[2];
    for (size_t i = 3; i < q.words.size(); ++i) text += '\t' + q[i];
    std::vector<Stroke> keys;
    for (char32_t c : characters(text)) {
        const std::optional<Stroke> s = stroke_of(keysym_of(c));
        if (!s) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            return {false, std::string("no key types ") + code};
        }
        keys.push_back(*s);
    }
    for (const Stroke& s : keys) {
        send_key(s, true, half(q.number(1)));
        send_key(s, false, half(q.number(1)));
    }
    return {true, ""};
}

Answer mousemove(const Words& q) {
    auto t = reply(xcb_translate_coordinates_reply(
        conn,
        xcb_translate_coordinates(conn, q.number(1), root, static_cast<int16_t>(q.integer(2)),
                                  static_cast<int16_t>(q.integer(3))),
        nullptr));
    if (!t) return {false, "no window " + q[1]};
    fake(XCB_MOTION_NOTIFY, 0, t->dst_x, t->dst_y);
    catch_up();
    return {true, ""};
}

Answer click(const Words& q) {
    const auto button = static_cast<uint8_t>(q.number(1));
    for (uint32_t i = 0; i < std::max(q.number(2), 1u); ++i) {
        send_button(button, true);
        send_button(button, false);
        std::this_thread::sleep_for(milliseconds(q.number(3)));
    }
    return {true, ""};
}

Answer mousedown(const Words& q) {
    send_button(static_cast<uint8_t>(q.number(1)), true);
    return {true, ""};
}

Answer mouseup(const Words& q) {
    send_button(static_cast<uint8_t>(q.number(1)), false);
    return {true, ""};
}

// One key pressed or released alone, as xdotool's keydown and keyup send it: a modifier held over
// clicks and drags.
Answer key_edge(const Words& q, bool press) {
    const std::optional<Stroke> s = stroke_of(keysym_named(q[1]));
    if (!s) return {false, "no key named \"" + q[1] + "\""};
    send_key(*s, press, std::chrono::microseconds(0));
    return {true, ""};
}
Answer keydown(const Words& q) { return key_edge(q, true); }
Answer keyup(const Words& q) { return key_edge(q, false); }

const std::unordered_map<std::string, Answer (*)(const Words&)> questions = {
    {"find", find},
    {"none", none},
    {"hidden", hidden},
    {"alert", alert},
    {"noalert", noalert},
    {"menus", menus},
    {"focus", focused},
    {"program", program},
    {"activate", activate},
    {"place", place},
    {"top", top},
    {"title", title},
    {"wm", wm},
    {"snap", snap},
    {"changed", changed},
    {"settled", settled},
    {"screen", screen},
    {"black", black},
    {"file", file},
    {"owner", owner},
    {"atoms", atom_names},
    {"close", close_window},
    {"keyboard", keyboard_window},
    {"pointer", pointer},
    {"shows", shows},
    {"key", key},
    {"type", type},
    {"mousemove", mousemove},
    {"click", click},
    {"mousedown", mousedown},
    {"mouseup", mouseup},
    {"keydown", keydown},
    {"keyup", keyup}};

Answer ask(const Words& q) {
    const auto it = questions.find(q[0]);
    return it == questions.end() ? Answer{false, "unknown question: " + q[0]} : it->second(q);
}

// Lines from stdin, read as they come while the X server's events are taken meanwhile.
bool next_line(std::string& line) {
    static std::string buffer;
    for (;;) {
        if (const size_t nl = buffer.find('\n'); nl != std::string::npos) {
            line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            return true;
        }
        pollfd fds[] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(conn), POLLIN, 0}};
        take_events();
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents != 0) {
            char chunk[4096];
            const ssize_t n = read(0, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }
}

}  // namespace

int main() {
    // Pictures come and go by the megabyte: their memory is kept for the next ones rather than
    // given back and mapped afresh (page by page) each time.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    int screen_number = 0;
    conn = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "x_watch: cannot connect to the X server\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
    root = it.data->root;
    screen_w = it.data->width_in_pixels, screen_h = it.data->height_in_pixels;
    for (auto d = xcb_screen_allowed_depths_iterator(it.data); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == it.data->root_visual && v.data->red_mask != 0) {
                red_shift = __builtin_ctz(v.data->red_mask);
                green_shift = __builtin_ctz(v.data->green_mask);
                blue_shift = __builtin_ctz(v.data->blue_mask);
            }
    atoms = {intern("_NET_WM_NAME"),
             intern("_NET_WM_PID"),
             intern("_NET_WM_WINDOW_TYPE"),
             intern("_NET_WM_WINDOW_TYPE_DIALOG"),
             intern("WM_STATE"),
             intern("_NET_ACTIVE_WINDOW"),
             intern("_NET_SUPPORTING_WM_CHECK")};
    know(root);
    start_damage();

    std::string line;
    while (next_line(line)) {
        std::vector<std::string> fields = split(line);
        if (fields.size() < 2) continue;
        const std::string tag = fields[0];
        fields.erase(fields.begin());
        const Answer a = ask({fields});
        std::printf("%s\t%s\t%s\n", tag.c_str(), a.ok ? "ok" : "no", a.payload.c_str());
        std::fflush(stdout);
    }
    return 0;
}
