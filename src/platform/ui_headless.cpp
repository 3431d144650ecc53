// The headless backend of the window facade: a store of windows and controls
// and one message queue, both under one mutex, never held while a window
// procedure runs.
#include "platform/ui.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/clock.h"

namespace ui {
namespace {

// One window or control as the store keeps it. rect holds the four edges, not a size, so the width
// is right minus left.
struct Window {
    std::string className;
    std::string text;
    std::uint32_t style = 0;
    Rect rect;
    Handle parent = 0;
    std::uint16_t id = 0;
    WindowProcedure procedure = nullptr;
    bool enabled = true;
    bool checked = false;
    bool topmost = false;
    std::vector<std::string> items;
    int selected = -1;
    std::vector<std::string> displayList;
    std::uint64_t paintCount = 0;
};

// A queued message. Window 0 is used only by WM_QUIT.
struct Message {
    Handle window = 0;
    std::uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

// Everything the backend shares between threads, read and written only under mutex. changed is
// notified on each post, invalidation and loop wait, so waiters check again.
struct Store {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<Handle, Window> windows;
    std::deque<Message> queue;
    std::set<Handle> invalid;
    // Handles count up from 0x100 and are never reused, because resetUi does not rewind next.
    // Handle 0 stays free to mean none.
    Handle next = 0x100;
    bool waiting = false;  // the loop waits for messages
};

Store& lf_store()
{
    static Store& s = *new Store;  // never destroyed: posters may outlive main
    return s;
}

// Read without the store's lock, so a presenter can be installed while other threads post.
std::atomic<Presenter*> lf_presenter{nullptr};

// Tells the presenter (when there is one) that the store changed. Never under the store's lock.
void lf_wake()
{
    if (Presenter* p = lf_presenter.load()) p->wake();
}

// Runs f on the window under the store's lock and returns its result, or `otherwise` when the
// handle is unknown. The third parameter has f's return type, so callers pass typed defaults such
// as WindowProcedure{nullptr} or std::uint16_t{0}.
template <class F>
auto lf_with(Handle window, F f, decltype(f(std::declval<Window&>())) otherwise)
{
    Store& s = lf_store();
    std::lock_guard lock(s.mutex);
    auto it = s.windows.find(window);
    return it == s.windows.end() ? otherwise : f(it->second);
}

// lf_with for a change: the presenter hears of it afterwards.
template <class F>
void lf_change(Handle window, F f)
{
    // The comma expression makes the lambda yield 0, matching lf_with's default of 0. An unknown
    // window changes nothing but still wakes the presenter.
    lf_with(window, [&](Window& w) { return (f(w), 0); }, 0);
    lf_wake();
}

// Removes the window and, depth first, all its descendants. Called with the lock held. Children
// are gathered before recursing because erasing during the map walk would break the iteration.
// Messages already queued for removed handles stay queued and later reach a null procedure.
void lf_forget(Store& s, Handle window)
{
    std::vector<Handle> children;
    for (const auto& [h, w] : s.windows)
        if (w.parent == window) children.push_back(h);
    for (Handle c : children) lf_forget(s, c);
    s.windows.erase(window);
    s.invalid.erase(window);
}

}  // namespace

Handle createWindow(const CreateParams& p)
{
    Store& s = lf_store();
    std::lock_guard lock(s.mutex);
    // A parent that is not in the store fails the call with 0. Parent 0 makes a top-level window.
    if (p.parent != 0 && !s.windows.contains(p.parent)) return 0;
    Window w;
    w.className = p.className;
    w.text = p.text;
    w.style = p.style;
    // x 10, y 20, width 100 and height 50 give the edges 10,20,110,70.
    w.rect = {p.x, p.y, p.x + p.width, p.y + p.height};
    w.parent = p.parent;
    w.id = p.id;
    w.procedure = p.procedure;
    const Handle h = s.next++;
    s.windows.emplace(h, std::move(w));
    return h;  // the presenter sees it with the first change of its state
}

bool destroyWindow(Handle window)
{
    if (!isWindow(window)) return false;
    // WM_DESTROY reaches the procedure without the lock and before the window is forgotten, so the
    // procedure can still query the window and its children.
    sendMessage(window, WM_DESTROY, 0, 0);
    Store& s = lf_store();
    {
        std::lock_guard lock(s.mutex);
        lf_forget(s, window);
    }
    lf_wake();
    return true;
}

bool isWindow(Handle window)
{
    return lf_with(window, [](Window&) { return true; }, false);
}

bool postMessage(Handle window, std::uint32_t message, WParam wParam, LParam lParam)
{
    Store& s = lf_store();
    {
        std::lock_guard lock(s.mutex);
        // Posting to an unknown window queues nothing. WM_QUIT needs no window and goes through
        // postQuitMessage.
        if (!s.windows.contains(window)) return false;
        s.queue.push_back({window, message, wParam, lParam});
    }
    s.changed.notify_all();
    lf_wake();
    return true;
}

LResult sendMessage(Handle window, std::uint32_t message, WParam wParam, LParam lParam)
{
    // The procedure is copied out under the lock and called after the lock is released, so it may
    // call back into the facade. An unknown window yields a null procedure and the result 0.
    const WindowProcedure proc = lf_with(window, [](Window& w) { return w.procedure; }, WindowProcedure{nullptr});
    return callWindowProcedure(proc, window, message, wParam, lParam);
}

void postQuitMessage(int exitCode)
{
    Store& s = lf_store();
    {
        std::lock_guard lock(s.mutex);
        s.queue.push_back({0, WM_QUIT, static_cast<WParam>(exitCode), 0});
    }
    s.changed.notify_all();
    lf_wake();
}

int runMessageLoop()
{
    Store& s = lf_store();
    for (;;) {
        Message m;
        {
            std::unique_lock lock(s.mutex);
            // Waiting for the user or another thread is unbounded by nature,
            // as GetMessage is: every poster notifies.
            s.waiting = true;
            // Announcing the wait lets driver::waitIdle see an idle loop.
            s.changed.notify_all();
            while (s.queue.empty() && s.invalid.empty()) {
                // With a presenter, the lock is dropped while the presenter waits for events, and
                // posters reach it through lf_wake. Without one, the loop sleeps on changed, which
                // every poster notifies.
                if (Presenter* p = lf_presenter.load()) {
                    lock.unlock();
                    p->waitForEvents();
                    lock.lock();
                } else {
                    s.changed.wait(lock);
                }
            }
            s.waiting = false;
            // Queued messages come before painting. A WM_PAINT is made only when the queue is
            // empty, for the lowest invalid handle, and that window leaves the set, so it gets one
            // paint however often it was invalidated.
            if (!s.queue.empty()) {
                m = s.queue.front();
                s.queue.pop_front();
            } else {
                m = {*s.invalid.begin(), WM_PAINT, 0, 0};
                s.invalid.erase(s.invalid.begin());
            }
        }
        // WM_QUIT ends the loop without being dispatched. Its wParam carries the code given to
        // postQuitMessage.
        if (m.message == WM_QUIT) return static_cast<int>(m.wParam);
        sendMessage(m.window, m.message, m.wParam, m.lParam);
    }
}

WindowProcedure setWindowProcedure(Handle window, WindowProcedure procedure)
{
    return lf_with(
        window,
        [procedure](Window& w) {
            const WindowProcedure old = w.procedure;
            w.procedure = procedure;
            return old;
        },
        WindowProcedure{nullptr});
}

LResult callWindowProcedure(WindowProcedure procedure, Handle window, std::uint32_t message, WParam wParam,
                            LParam lParam)
{
    // A null procedure (the default handling, used by controls) answers 0.
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

LResult defaultWindowProcedure(Handle, std::uint32_t, WParam, LParam) { return 0; }

LResult colourControl(WParam, std::uint32_t) { return 0; }

Handle dialogItem(Handle parent, std::uint16_t id)
{
    Store& s = lf_store();
    std::lock_guard lock(s.mutex);
    for (const auto& [h, w] : s.windows)
        if (w.parent == parent && w.id == id) return h;
    return 0;
}

std::uint16_t controlId(Handle window)
{
    return lf_with(window, [](Window& w) { return w.id; }, std::uint16_t{0});
}

void setWindowText(Handle window, const std::string& text)
{
    lf_change(window, [&](Window& w) { w.text = text; });
}

std::string windowText(Handle window)
{
    return lf_with(window, [](Window& w) { return w.text; }, std::string{});
}

void enableWindow(Handle window, bool enable)
{
    lf_change(window, [&](Window& w) { w.enabled = enable; });
}

bool isWindowEnabled(Handle window)
{
    return lf_with(window, [](Window& w) { return w.enabled; }, false);
}

void setCheck(Handle window, bool checked)
{
    lf_change(window, [&](Window& w) { w.checked = checked; });
}

bool isChecked(Handle window)
{
    return lf_with(window, [](Window& w) { return w.checked; }, false);
}

void setComboItems(Handle window, const std::vector<std::string>& items, int selected)
{
    lf_change(
        window,
        [&](Window& w) {
            w.items = items;
            // An out-of-range selection, such as 3 with three items, leaves nothing selected (-1).
            w.selected = selected >= 0 && selected < static_cast<int>(items.size()) ? selected : -1;
        });
}

void selectComboItem(Handle window, int index)
{
    lf_change(
        window,
        [&](Window& w) {
            w.selected = index >= 0 && index < static_cast<int>(w.items.size()) ? index : -1;
        });
}

int selectedComboItem(Handle window)
{
    return lf_with(window, [](Window& w) { return w.selected; }, -1);
}

std::vector<std::string> comboItems(Handle window)
{
    return lf_with(window, [](Window& w) { return w.items; }, std::vector<std::string>{});
}

void setTopmost(Handle window, bool topmost)
{
    lf_change(window, [&](Window& w) { w.topmost = topmost; });
}

bool isTopmost(Handle window)
{
    return lf_with(window, [](Window& w) { return w.topmost; }, false);
}

Rect windowRect(Handle window)
{
    return lf_with(window, [](Window& w) { return w.rect; }, Rect{});
}

void moveWindow(Handle window, int x, int y)
{
    lf_change(
        window,
        [&](Window& w) {
            // Moving keeps the size: the rect 10,20,110,70 moved to 0,0 becomes 0,0,100,50.
            const int width = w.rect.right - w.rect.left;
            const int height = w.rect.bottom - w.rect.top;
            w.rect = {x, y, x + width, y + height};
        });
}

void invalidate(Handle window)
{
    Store& s = lf_store();
    {
        std::lock_guard lock(s.mutex);
        // Invalidating an unknown window is ignored. The set holds each window once, so repeated
        // calls before the paint collapse into one WM_PAINT.
        if (!s.windows.contains(window)) return;
        s.invalid.insert(window);
    }
    s.changed.notify_all();
    lf_wake();
}

PaintContext::PaintContext(Handle window) : window_(window) {}

PaintContext::~PaintContext()
{
    // The paint's items replace the display list only when the context is destroyed, so
    // displayList always shows a finished paint. A window destroyed meanwhile simply drops them.
    lf_change(window_, [this](Window& w) {
        w.displayList = std::move(items_);
        ++w.paintCount;
    });
}

namespace {
std::string lf_rgb(std::uint32_t rgb)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string t = "#000000";
    // Writes the low 24 bits as six hex digits, the lowest nibble last: 0x12ab34 gives #12ab34.
    for (int i = 0; i < 6; ++i) t[static_cast<std::size_t>(6 - i)] = digits[(rgb >> (4 * i)) & 0xF];
    return t;
}
}  // namespace

void PaintContext::fillRect(const Rect& r, std::uint32_t rgb)
{
    items_.push_back("fill " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
                     "," + std::to_string(r.bottom) + " " + lf_rgb(rgb));
}

void PaintContext::text(int x, int y, const std::string& text, std::uint32_t rgb)
{
    items_.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " + lf_rgb(rgb) + " " + text);
}

std::vector<std::string> displayList(Handle window)
{
    return lf_with(window, [](Window& w) { return w.displayList; }, std::vector<std::string>{});
}

void resetUi()
{
    Store& s = lf_store();
    // Clears windows, queue and invalid set but leaves next and waiting as they are, so earlier
    // handles stay unknown.
    std::lock_guard lock(s.mutex);
    s.windows.clear();
    s.queue.clear();
    s.invalid.clear();
}

void setPresenter(Presenter* presenter)
{
    // Notifying wakes a loop sleeping on changed, so its next wait goes through the new presenter.
    lf_presenter = presenter;
    Store& s = lf_store();
    s.changed.notify_all();
}

std::vector<WindowState> windowStates()
{
    Store& s = lf_store();
    std::lock_guard lock(s.mutex);
    std::vector<WindowState> states;
    states.reserve(s.windows.size());
    for (const auto& [h, w] : s.windows)
        states.push_back({h, w.parent, w.className, w.text, w.style, w.rect, w.id, w.enabled, w.checked, w.topmost,
                          w.items, w.selected, w.paintCount});
    return states;
}

namespace driver {

void close(Handle window) { postMessage(window, WM_CLOSE, 0, 0); }

void click(Handle parent, std::uint16_t id)
{
    const Handle c = dialogItem(parent, id);
    if (!c) return;
    lf_with(
        c,
        [](Window& w) {
            // Only a check box flips. The flip happens before WM_COMMAND is queued, so the
            // parent's handler reads the new state.
            if (w.style & BS_CHECKBOX) w.checked = !w.checked;
            return 0;
        },
        0);
    // wParam holds the notification code in the high word and the id in the low word: BN_CLICKED
    // (0) with id 7 gives 7, and CBN_SELCHANGE (1) with id 7 gives 0x10007.
    postMessage(parent, WM_COMMAND, (WParam{BN_CLICKED} << 16) | id, static_cast<LParam>(c));
}

void select(Handle parent, std::uint16_t id, int index)
{
    const Handle c = dialogItem(parent, id);
    if (!c) return;
    selectComboItem(c, index);
    postMessage(parent, WM_COMMAND, (WParam{CBN_SELCHANGE} << 16) | id, static_cast<LParam>(c));
}

// An unknown id gives handle 0, which setWindowText ignores.
void type(Handle parent, std::uint16_t id, const std::string& text) { setWindowText(dialogItem(parent, id), text); }

// Posted, not sent, so the edit's procedure runs on the loop's thread. An unknown id posts
// nothing.
void pressEnter(Handle parent, std::uint16_t id) { postMessage(dialogItem(parent, id), WM_CHAR, 13, 0); }

void paint(Handle window) { sendMessage(window, WM_PAINT, 0, 0); }

bool waitIdle(int limitMs)
{
    Store& s = lf_store();
    std::unique_lock lock(s.mutex);
    const auto deadline = platform::steadyNow() + std::chrono::milliseconds(limitMs);
    // True once the loop has announced its wait with nothing queued or invalid. The predicate is
    // checked again on each notify of changed, against a deadline on the program clock.
    return platform::clock().waitUntil(s.changed, lock, deadline, [&] {
        return s.waiting && s.queue.empty() && s.invalid.empty();
    });
}

}  // namespace driver
}  // namespace ui
