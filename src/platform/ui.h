#pragma once
// The window system as the program uses it: window handles, the message values
// it sends itself, a message queue per process that any thread may post to, a
// message loop on the UI thread that delivers WM_PAINT only when nothing else
// waits and ends on WM_QUIT, child controls (buttons, check boxes, edits, combo
// boxes) with subclassing, and a paint context that draws into a display list.
//
// On Linux the backend is headless: every control is an entry of a store kept
// under one lock, painting appends to a display list, and a test driver plays
// the user (close, click, select, type + pressEnter, paint, waitIdle).
// On Windows the program links the Win32 backend instead (platform/win32/ui):
// handles are HWNDs, the messages below are the system's own, controls are the
// system's BUTTON, EDIT and COMBOBOX windows, painting is GDI and the loop is
// GetMessageW / DispatchMessageW. The window procedures are the same code.
//
// Threads: postMessage, invalidate and every control call may come from any
// thread; window procedures run only on the thread in runMessageLoop (or in a
// driver call made while no loop runs). No lock is held while a window
// procedure runs, so a procedure may call back into this facade.
// resetUi() forgets every window and message (tests, never while a loop runs).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

using Handle = std::uintptr_t;  // 0: none
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using WindowProcedure = LResult (*)(Handle, std::uint32_t, WParam, LParam);

// What the window says of the build it belongs to.
#ifdef _WIN32
inline constexpr const char* buildNote = "Windows x64 build";
#else
inline constexpr const char* buildNote = "Linux test build";
#endif

inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_PAINT = 0x000F;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
// The session ends (sign-out, shutdown): the system asks each window first, then
// tells it (wParam 1: it ends; the process may be ended once the answer returns).
inline constexpr std::uint32_t WM_QUERYENDSESSION = 0x0011;
inline constexpr std::uint32_t WM_ENDSESSION = 0x0016;
inline constexpr std::uint32_t WM_CHAR = 0x0102;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_CTLCOLOREDIT = 0x0133;
inline constexpr std::uint32_t WM_CTLCOLORSTATIC = 0x0138;
inline constexpr std::uint32_t WM_APP = 0x8000;
// WM_COMMAND notification codes (high word of wParam).
inline constexpr std::uint32_t BN_CLICKED = 0;
inline constexpr std::uint32_t CBN_SELCHANGE = 1;

inline constexpr std::uint32_t WS_CHILD = 0x40000000;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t WS_BORDER = 0x00800000;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t BS_CHECKBOX = 0x00000002;
inline constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x00000001;

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct CreateParams {
    std::string className;  // "button", "Edit", "ComboBox", or the program's window class
    std::string text;
    std::uint32_t style = 0;
    int x = 0;
    int y = 0;
    int width = 0;   // a top-level window: its client area
    int height = 0;
    // A top-level window's outer size where the system draws its frame
    // (Windows); 0: the client area with the system's frame around it.
    int frameWidth = 0;
    int frameHeight = 0;
    Handle parent = 0;
    std::uint16_t id = 0;                  // child-window id
    WindowProcedure procedure = nullptr;   // null: the class's own (controls)
};

// 0 when the parent is given but is not a window.
Handle createWindow(const CreateParams& params);
// Sends WM_DESTROY to the window and forgets it with its children.
bool destroyWindow(Handle window);
bool isWindow(Handle window);
// Queues a message for the loop; false when the window does not exist.
bool postMessage(Handle window, std::uint32_t message, WParam wParam, LParam lParam);
// Calls the window's procedure at once, on the calling thread.
LResult sendMessage(Handle window, std::uint32_t message, WParam wParam, LParam lParam);
// Queues WM_QUIT with the exit code.
void postQuitMessage(int exitCode);
// Delivers messages until WM_QUIT; returns its exit code. Queued messages go
// first, then one WM_PAINT per invalidated window.
int runMessageLoop();

// Replaces the window's procedure; returns the one it had.
WindowProcedure setWindowProcedure(Handle window, WindowProcedure procedure);
// Calls `procedure` (the default handling when null).
LResult callWindowProcedure(WindowProcedure procedure, Handle window, std::uint32_t message, WParam wParam,
                            LParam lParam);
// The system's handling of a message a window procedure does not handle
// itself (DefWindowProcW; headless: nothing, 0).
LResult defaultWindowProcedure(Handle window, std::uint32_t message, WParam wParam, LParam lParam);
// For WM_CTLCOLOREDIT / WM_CTLCOLORSTATIC: the control's text is drawn opaque
// on `background`; returns what the procedure returns, the brush the control
// fills the rest with (the system's DC brush; headless: 0).
LResult colourControl(WParam deviceContext, std::uint32_t background);

Handle dialogItem(Handle parent, std::uint16_t id);
std::uint16_t controlId(Handle window);
void setWindowText(Handle window, const std::string& text);
std::string windowText(Handle window);
void enableWindow(Handle window, bool enable);
bool isWindowEnabled(Handle window);
void setCheck(Handle window, bool checked);
bool isChecked(Handle window);
void setComboItems(Handle window, const std::vector<std::string>& items, int selected);
void selectComboItem(Handle window, int index);
int selectedComboItem(Handle window);
std::vector<std::string> comboItems(Handle window);
void setTopmost(Handle window, bool topmost);
bool isTopmost(Handle window);
Rect windowRect(Handle window);
void moveWindow(Handle window, int x, int y);
// Marks the window for painting (any thread).
void invalidate(Handle window);
// Control changes (text, check, items, selection, enabled, topmost, position)
// may come from any thread. On Windows a change from a thread other than the
// window's own is handed to the window's thread and made there in the order
// given, so no thread ever waits for the UI thread (which may be joining it).

// What a window procedure draws on WM_PAINT: appended to the window's display list.
class PaintContext {
public:
    explicit PaintContext(Handle window);
    ~PaintContext();
    PaintContext(const PaintContext&) = delete;
    PaintContext& operator=(const PaintContext&) = delete;
    void fillRect(const Rect& r, std::uint32_t rgb);
    void text(int x, int y, const std::string& text, std::uint32_t rgb);

private:
    Handle window_;
    std::vector<std::string> items_;
    struct Native;              // a backend that draws for real: its device context
    Native* native_ = nullptr;
};
// The display list of the last finished paint.
std::vector<std::string> displayList(Handle window);

// Forgets every window and message (tests).
void resetUi();

// A window system that shows the store on screen (the FLTK backend). The
// store stays the truth: the presenter copies it into its widgets and feeds
// the user's actions back through the calls above.
class Presenter {
public:
    virtual ~Presenter() = default;
    // Something changed (any thread, any lock but the store's): must not block.
    virtual void wake() = 0;
    // The loop has nothing to deliver (its thread): wait for the user or a
    // wake, for a bounded time. Called without the store's lock.
    virtual void waitForEvents() = 0;
};
// Installs the presenter (not owned); nullptr: headless again.
void setPresenter(Presenter* presenter);

// A copy of one window as a presenter needs it.
struct WindowState {
    Handle handle = 0;
    Handle parent = 0;
    std::string className;
    std::string text;
    std::uint32_t style = 0;
    Rect rect;
    std::uint16_t id = 0;
    bool enabled = true;
    bool checked = false;
    bool topmost = false;
    std::vector<std::string> items;
    int selected = -1;
    std::uint64_t paintCount = 0;  // finished paints so far
};
std::vector<WindowState> windowStates();

// The user, played by a test (any thread; the loop delivers what they post).
namespace driver {
// WM_CLOSE to the top window.
void close(Handle window);
// A click of the child control with that id: its check box toggles, then WM_COMMAND BN_CLICKED to the parent.
void click(Handle parent, std::uint16_t id);
// Selects an item of a combo box, then WM_COMMAND CBN_SELCHANGE to the parent.
void select(Handle parent, std::uint16_t id, int index);
// Replaces the text of an edit control.
void type(Handle parent, std::uint16_t id, const std::string& text);
// WM_CHAR 13 to the edit control's procedure.
void pressEnter(Handle parent, std::uint16_t id);
// WM_PAINT at once.
void paint(Handle window);
// Waits until the loop has nothing queued and waits for messages; false after
// `limitMs` on the program clock.
bool waitIdle(int limitMs = 10000);
}  // namespace driver

}  // namespace ui
