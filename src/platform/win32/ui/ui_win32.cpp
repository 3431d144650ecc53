// The Win32 backend of the window facade: the program's windows are real
// windows of the system. A handle is the HWND, the messages are the system's,
// a top-level window has a class of its own whose procedure hands every
// message to the program's procedure, the controls are the system's "button",
// "Edit" and "ComboBox" windows, a subclassed control keeps its own procedure
// for what the program's does not consume, painting is GDI, and the loop is
// GetMessageW / TranslateMessage / DispatchMessageW.
//
// Threads: the windows belong to the thread that created them (the UI thread,
// which runs the loop). A change of a control asked for on another thread is
// queued and the window's thread is woken with a registered message; it makes
// the changes in the order they were asked for. No thread waits for the UI
// thread, so the UI thread may join a worker that is changing controls.
// Reading a control from another thread asks its thread (GetWindowTextW and
// the BM_/CB_ reads): the program reads controls only on the UI thread.
//
// This file's objects go into the Windows program itself, in place of the
// headless backend that the tests keep; it defines the whole facade.
//
// The facade's own names of the messages and styles come first: the system
// header defines the same names as macros, which from then on mean the same values.
#include "platform/ui.h"
#include "platform/utf_codec.h"

// This file is the window system's own user, whatever the build leaves out of the system header.
#undef NOUSER
#undef NOGDI
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace ui {

struct PaintContext::Native {
    PAINTSTRUCT paint{};
    HDC dc = nullptr;
    HGDIOBJ oldFont = nullptr;
};

namespace {

// The program's procedure of a window, and the system procedure a subclassed control had.
constexpr const wchar_t* procedureProperty = L"vrmt.procedure";
constexpr const wchar_t* previousProperty = L"vrmt.previous";
constexpr std::uint16_t applicationIcon = 100;

HWND lf_hwnd(Handle h) { return reinterpret_cast<HWND>(h); }
Handle lf_handle(HWND h) { return reinterpret_cast<Handle>(h); }

std::wstring lf_wide(const std::string& text)
{
    std::u16string out;
    if (!platform::utf8ToUtf16(text, out)) return {};
    return {out.begin(), out.end()};
}

std::string lf_narrow(const wchar_t* text, std::size_t length)
{
    std::string out;
    if (!platform::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length), out)) return {};
    return out;
}

// The font of the controls and of the painted texts.
HFONT lf_font() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// One solid brush a colour, made on first use and kept for the process.
HBRUSH lf_brush(std::uint32_t rgb)
{
    static std::mutex mutex;
    static std::map<std::uint32_t, HBRUSH> brushes;
    std::lock_guard lock(mutex);
    HBRUSH& b = brushes[rgb];
    if (!b) b = CreateSolidBrush(static_cast<COLORREF>(rgb));
    return b;
}

// --- Control changes from other threads --------------------------------------

struct CallQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
};

CallQueue& lf_calls()
{
    static CallQueue& q = *new CallQueue;  // never destroyed: threads may post while main returns
    return q;
}

UINT lf_runCallsMessage()
{
    static const UINT message = RegisterWindowMessageW(L"vrmt.ui.calls");
    return message;
}

void lf_runCalls()
{
    std::deque<std::function<void()>> calls;
    {
        std::lock_guard lock(lf_calls().mutex);
        calls.swap(lf_calls().calls);
    }
    for (auto& call : calls) call();
}

// Makes the change at once on the window's own thread, else queues it for that thread.
void lf_onWindowThread(HWND window, std::function<void()> change)
{
    const DWORD owner = GetWindowThreadProcessId(window, nullptr);
    if (owner == 0) return;  // no such window
    if (owner == GetCurrentThreadId()) {
        change();
        return;
    }
    {
        std::lock_guard lock(lf_calls().mutex);
        lf_calls().calls.push_back(std::move(change));
    }
    // The top-level window runs the queue; a queue left over after the loop
    // ended is never run: its windows are gone.
    PostMessageW(GetAncestor(window, GA_ROOT), lf_runCallsMessage(), 0, 0);
}

// --- What the program asked for ----------------------------------------------

// The enabled state the program last asked of a control (at its creation, or
// enableWindow), kept with the control in the property "vrmt.enabled" (1
// disabled, 2 enabled) for a window test: a control enabled or disabled by
// anything else shows another state than the program's.
constexpr const wchar_t* enabledProperty = L"vrmt.enabled";

void lf_markEnabled(HWND control, bool enabled)
{
    SetPropW(control, enabledProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(enabled ? 2 : 1)));
}

// --- Push buttons --------------------------------------------------------------

// The push buttons are drawn here (owner-drawn), with the system's own frame
// and colours: the system draws a disabled button's label through a bitmap
// of the text's measured size, which cuts what a last glyph reaches beyond
// its advance ("Flush static" lost a column of its "c" under Wine). Drawn
// here, the label is whole in both states. A default push button keeps its
// outline (the window frame's colour); its user data marks it (its style bit gives way to owner-draw).
constexpr LONG_PTR defaultButtonMark = 1;

bool lf_isPushButton(const std::wstring& className, DWORD style)
{
    const DWORD type = style & BS_TYPEMASK;
    return lstrcmpiW(className.c_str(), L"button") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

bool lf_drawPushButton(const DRAWITEMSTRUCT& item)
{
    if (item.CtlType != ODT_BUTTON) return false;
    const HDC dc = item.hDC;
    RECT frame = item.rcItem;
    if (GetWindowLongPtrW(item.hwndItem, GWLP_USERDATA) == defaultButtonMark) {
        FrameRect(dc, &frame, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&frame, -1, -1);
    }
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0u));
    const int length = GetWindowTextLengthW(item.hwndItem);
    std::wstring label(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    label.resize(static_cast<std::size_t>(GetWindowTextW(item.hwndItem, label.data(), length + 1)));
    RECT text = frame;
    if (pushed) OffsetRect(&text, 1, 1);
    const HGDIOBJ oldFont = SelectObject(dc, lf_font());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP;
    if (disabled) {
        // The system's etched look: the light text a pixel down and right, the grey over it.
        RECT etch = text;
        OffsetRect(&etch, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &etch, format);
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    } else {
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    }
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &text, format);
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
    if ((item.itemState & ODS_FOCUS) && !disabled) {
        RECT focus = frame;
        InflateRect(&focus, -3, -3);
        DrawFocusRect(dc, &focus);
    }
    return true;
}

// --- Window procedures -------------------------------------------------------

WindowProcedure lf_programProcedure(HWND window)
{
    return reinterpret_cast<WindowProcedure>(GetPropW(window, procedureProperty));
}

// The procedure of the program's own window class. A C++ exception must not
// cross the system's frames: one that escapes the program's procedure ends
// the program (noexcept), as it would on Linux.
LRESULT CALLBACK lf_topProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetPropW(window, procedureProperty, create->lpCreateParams);
    }
    if (message == lf_runCallsMessage()) {
        lf_runCalls();
        return 0;
    }
    if (message == WM_DRAWITEM && lf_drawPushButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
    const WindowProcedure procedure = lf_programProcedure(window);
    const LRESULT result = procedure ? procedure(lf_handle(window), message, wParam, lParam)
                                     : DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) RemovePropW(window, procedureProperty);
    return result;
}

// The procedure of a subclassed control: the program's first, which hands on
// to the control's own through callWindowProcedure.
LRESULT CALLBACK lf_controlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const WindowProcedure procedure = lf_programProcedure(window);
    const auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, previousProperty));
    LRESULT result = 0;
    if (procedure)
        result = procedure(lf_handle(window), message, wParam, lParam);
    else if (previous)
        result = CallWindowProcW(previous, window, message, wParam, lParam);
    else
        result = DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        if (previous) SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        RemovePropW(window, procedureProperty);
        RemovePropW(window, previousProperty);
    }
    return result;
}

// What setWindowProcedure gives back for a control's own procedure: calling
// it hands the message to the system procedure the control had.
LResult lf_previousProcedure(Handle window, std::uint32_t message, WParam wParam, LParam lParam)
{
    const HWND w = lf_hwnd(window);
    const auto previous = reinterpret_cast<WNDPROC>(GetPropW(w, previousProperty));
    return previous ? CallWindowProcW(previous, w, message, wParam, lParam)
                    : DefWindowProcW(w, message, wParam, lParam);
}

bool lf_registerClass(const std::wstring& name)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, name.c_str(), &existing)) return true;
    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(applicationIcon));
    if (!icon) icon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // the system's application icon
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.style = CS_HREDRAW | CS_VREDRAW;
    c.lpfnWndProc = lf_topProcedure;
    c.hInstance = instance;
    c.hIcon = icon;
    c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    c.lpszClassName = name.c_str();
    c.hIconSm = icon;
    return RegisterClassExW(&c) != 0;
}

// The UI thread: the one that created the first top-level window; that window.
std::atomic<DWORD> lf_uiThread{0};
std::atomic<HWND> lf_firstTop{nullptr};

Handle lf_createTop(const CreateParams& p)
{
    const std::wstring className = lf_wide(p.className);
    if (className.empty() || !lf_registerClass(className)) return 0;
    // The window's own paint leaves its controls alone, so a repaint of the
    // window (its bands, texts and lamps) is not a repaint of every control.
    const DWORD style = p.style | WS_CLIPCHILDREN;
    int width = p.frameWidth;
    int height = p.frameHeight;
    if (width <= 0 || height <= 0) {
        RECT r{0, 0, p.width, p.height};
        AdjustWindowRectEx(&r, style, FALSE, 0);
        width = r.right - r.left;
        height = r.bottom - r.top;
    }
    // The program's procedure travels with the creation; the class procedure keeps it.
    void* procedure = reinterpret_cast<void*>(p.procedure);
    const HWND w = CreateWindowExW(0, className.c_str(), lf_wide(p.text).c_str(), style, p.x, p.y, width, height,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), procedure);
    if (!w) return 0;
    DWORD expected = 0;
    if (lf_uiThread.compare_exchange_strong(expected, GetCurrentThreadId())) lf_firstTop = w;
    ShowWindow(w, SW_SHOW);
    if (!UpdateWindow(w)) {
        DestroyWindow(w);
        return 0;
    }
    return lf_handle(w);
}

Handle lf_createControl(const CreateParams& p)
{
    const HWND parent = lf_hwnd(p.parent);
    if (!IsWindow(parent)) return 0;
    const std::wstring className = lf_wide(p.className);
    const bool pushButton = lf_isPushButton(className, p.style);
    const DWORD style = pushButton ? (p.style & ~static_cast<DWORD>(BS_TYPEMASK)) | BS_OWNERDRAW : p.style;
    const HWND w = CreateWindowExW(0, className.c_str(), lf_wide(p.text).c_str(), style, p.x, p.y, p.width,
                                   p.height, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(p.id)),
                                   GetModuleHandleW(nullptr), nullptr);
    if (!w) return 0;
    if (pushButton && (p.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
        SetWindowLongPtrW(w, GWLP_USERDATA, defaultButtonMark);
    lf_markEnabled(w, (style & WS_DISABLED) == 0);
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(lf_font()), FALSE);
    if (p.procedure) setWindowProcedure(lf_handle(w), p.procedure);
    return lf_handle(w);
}

}  // namespace

Handle createWindow(const CreateParams& params)
{
    return params.parent == 0 ? lf_createTop(params) : lf_createControl(params);
}

bool destroyWindow(Handle window) { return DestroyWindow(lf_hwnd(window)) != FALSE; }

bool isWindow(Handle window) { return window != 0 && IsWindow(lf_hwnd(window)) != FALSE; }

bool postMessage(Handle window, std::uint32_t message, WParam wParam, LParam lParam)
{
    return isWindow(window) && PostMessageW(lf_hwnd(window), message, wParam, lParam) != FALSE;
}

LResult sendMessage(Handle window, std::uint32_t message, WParam wParam, LParam lParam)
{
    return SendMessageW(lf_hwnd(window), message, wParam, lParam);
}

void postQuitMessage(int exitCode)
{
    const DWORD ui = lf_uiThread.load();
    if (ui == 0 || ui == GetCurrentThreadId())
        PostQuitMessage(exitCode);
    else
        PostThreadMessageW(ui, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

int runMessageLoop()
{
    MSG m{};
    for (;;) {
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(m.wParam);
        if (got == -1) return 0;  // only with a bad window handle, which this call does not pass
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

WindowProcedure setWindowProcedure(Handle window, WindowProcedure procedure)
{
    const HWND w = lf_hwnd(window);
    if (!IsWindow(w)) return nullptr;
    if (GetPropW(w, procedureProperty)) {
        // Already the program's (its own class, or subclassed before): swap.
        const WindowProcedure old = lf_programProcedure(w);
        SetPropW(w, procedureProperty, reinterpret_cast<HANDLE>(procedure));
        return old;
    }
    SetPropW(w, procedureProperty, reinterpret_cast<HANDLE>(procedure));
    const auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(lf_controlProcedure)));
    SetPropW(w, previousProperty, reinterpret_cast<HANDLE>(previous));
    return lf_previousProcedure;
}

LResult callWindowProcedure(WindowProcedure procedure, Handle window, std::uint32_t message, WParam wParam,
                            LParam lParam)
{
    return procedure ? procedure(window, message, wParam, lParam)
                     : DefWindowProcW(lf_hwnd(window), message, wParam, lParam);
}

LResult defaultWindowProcedure(Handle window, std::uint32_t message, WParam wParam, LParam lParam)
{
    return DefWindowProcW(lf_hwnd(window), message, wParam, lParam);
}

LResult colourControl(WParam deviceContext, std::uint32_t background)
{
    const auto dc = reinterpret_cast<HDC>(deviceContext);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, static_cast<COLORREF>(background));
    // The whole control that colour, not only a band behind its text (which
    // reads as a selection).
    SetDCBrushColor(dc, static_cast<COLORREF>(background));
    return reinterpret_cast<LResult>(GetStockObject(DC_BRUSH));
}

Handle dialogItem(Handle parent, std::uint16_t id) { return lf_handle(GetDlgItem(lf_hwnd(parent), id)); }

std::uint16_t controlId(Handle window) { return static_cast<std::uint16_t>(GetDlgCtrlID(lf_hwnd(window))); }

void setWindowText(Handle window, const std::string& text)
{
    const HWND w = lf_hwnd(window);
    lf_onWindowThread(w, [w, wide = lf_wide(text)] { SetWindowTextW(w, wide.c_str()); });
}

std::string windowText(Handle window)
{
    const HWND w = lf_hwnd(window);
    const int length = GetWindowTextLengthW(w);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(w, text.data(), length + 1);
    return got > 0 ? lf_narrow(text.data(), static_cast<std::size_t>(got)) : std::string();
}

void enableWindow(Handle window, bool enable)
{
    const HWND w = lf_hwnd(window);
    lf_onWindowThread(w, [w, enable] {
        lf_markEnabled(w, enable);
        EnableWindow(w, enable ? TRUE : FALSE);
    });
}

bool isWindowEnabled(Handle window) { return IsWindowEnabled(lf_hwnd(window)) != FALSE; }

void setCheck(Handle window, bool checked)
{
    const HWND w = lf_hwnd(window);
    lf_onWindowThread(w, [w, checked] { SendMessageW(w, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0); });
}

bool isChecked(Handle window) { return SendMessageW(lf_hwnd(window), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void setComboItems(Handle window, const std::vector<std::string>& items, int selected)
{
    const HWND w = lf_hwnd(window);
    std::vector<std::wstring> wide;
    wide.reserve(items.size());
    for (const std::string& item : items) wide.push_back(lf_wide(item));
    lf_onWindowThread(w, [w, wide = std::move(wide), selected] {
        SendMessageW(w, CB_RESETCONTENT, 0, 0);
        for (const std::wstring& item : wide) SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        const bool inRange = selected >= 0 && static_cast<std::size_t>(selected) < wide.size();
        SendMessageW(w, CB_SETCURSEL, inRange ? static_cast<WPARAM>(selected) : static_cast<WPARAM>(-1), 0);
    });
}

void selectComboItem(Handle window, int index)
{
    const HWND w = lf_hwnd(window);
    lf_onWindowThread(w, [w, index] {
        const LRESULT count = SendMessageW(w, CB_GETCOUNT, 0, 0);
        const bool inRange = index >= 0 && index < count;
        SendMessageW(w, CB_SETCURSEL, inRange ? static_cast<WPARAM>(index) : static_cast<WPARAM>(-1), 0);
    });
}

int selectedComboItem(Handle window)
{
    const LRESULT index = SendMessageW(lf_hwnd(window), CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

std::vector<std::string> comboItems(Handle window)
{
    const HWND w = lf_hwnd(window);
    const LRESULT count = SendMessageW(w, CB_GETCOUNT, 0, 0);
    std::vector<std::string> items;
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(w, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length == CB_ERR) break;
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        const LRESULT got = SendMessageW(w, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        items.push_back(got == CB_ERR ? std::string() : lf_narrow(text.data(), static_cast<std::size_t>(got)));
    }
    return items;
}

void setTopmost(Handle window, bool topmost)
{
    const HWND w = lf_hwnd(window);
    lf_onWindowThread(w, [w, topmost] {
        SetWindowPos(w, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    });
}

bool isTopmost(Handle window)
{
    return (GetWindowLongPtrW(lf_hwnd(window), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

Rect windowRect(Handle window)
{
    const HWND w = lf_hwnd(window);
    RECT r{};
    if (!GetWindowRect(w, &r)) return {};
    // A control's place is in its parent's client area, as it was created.
    if (const HWND parent = GetParent(w); parent && (GetWindowLongPtrW(w, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right, r.bottom};
}

void moveWindow(Handle window, int x, int y)
{
    const HWND w = lf_hwnd(window);
    lf_onWindowThread(w, [w, x, y] { SetWindowPos(w, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); });
}

void invalidate(Handle window)
{
    // Marks the update region only (no message is sent): safe from any thread.
    // The paint covers the bands, so nothing is erased first. The controls are
    // not marked: they repaint themselves when they change. (Marked with the
    // window, every status change repainted some sixty controls: under Wine
    // 3,000 system calls and 500 wineserver round trips in 60 ms, during which
    // the simulator link's frames waited for the wineserver.)
    RedrawWindow(lf_hwnd(window), nullptr, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
}

PaintContext::PaintContext(Handle window) : window_(window), native_(new Native)
{
    native_->dc = BeginPaint(lf_hwnd(window), &native_->paint);
    if (native_->dc) {
        native_->oldFont = SelectObject(native_->dc, lf_font());
        SetBkMode(native_->dc, TRANSPARENT);
    }
}

PaintContext::~PaintContext()
{
    if (native_->dc) {
        SelectObject(native_->dc, native_->oldFont);
        EndPaint(lf_hwnd(window_), &native_->paint);
    }
    delete native_;
}

void PaintContext::fillRect(const Rect& r, std::uint32_t rgb)
{
    if (!native_->dc) return;
    const RECT rect{r.left, r.top, r.right, r.bottom};
    FillRect(native_->dc, &rect, lf_brush(rgb));
}

void PaintContext::text(int x, int y, const std::string& text, std::uint32_t rgb)
{
    if (!native_->dc) return;
    const std::wstring wide = lf_wide(text);
    SetTextColor(native_->dc, static_cast<COLORREF>(rgb));
    TextOutW(native_->dc, x, y, wide.c_str(), static_cast<int>(wide.size()));
}

// The screen is the record of what was painted: no display list is kept.
std::vector<std::string> displayList(Handle) { return {}; }

// The system owns the windows: nothing to forget.
void resetUi() {}

// The system shows the windows itself: no presenter.
void setPresenter(Presenter*) {}

std::vector<WindowState> windowStates() { return {}; }

namespace driver {

namespace {

HANDLE lf_idleEvent()
{
    static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

WParam lf_command(std::uint32_t code, std::uint16_t id) { return (WParam{code} << 16) | id; }

}  // namespace

void close(Handle window) { postMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

void click(Handle parent, std::uint16_t id)
{
    // As the mouse does it: the button's own press and release, which notify the parent.
    if (const Handle c = dialogItem(parent, id)) PostMessageW(lf_hwnd(c), BM_CLICK, 0, 0);
}

void select(Handle parent, std::uint16_t id, int index)
{
    const Handle c = dialogItem(parent, id);
    if (!c) return;
    selectComboItem(c, index);
    postMessage(parent, WM_COMMAND, lf_command(CBN_SELCHANGE, id), static_cast<LParam>(c));
}

void type(Handle parent, std::uint16_t id, const std::string& text) { setWindowText(dialogItem(parent, id), text); }

void pressEnter(Handle parent, std::uint16_t id)
{
    // The key as the keyboard sends it: the loop's TranslateMessage makes the WM_CHAR.
    if (const Handle c = dialogItem(parent, id)) {
        PostMessageW(lf_hwnd(c), WM_KEYDOWN, VK_RETURN, 1);
        PostMessageW(lf_hwnd(c), WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC0000001u));
    }
}

void paint(Handle window)
{
    const HWND w = lf_hwnd(window);
    lf_onWindowThread(w, [w] { RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); });
}

bool waitIdle(int limitMs)
{
    // What was posted before is delivered once a message posted now comes through.
    const HWND top = lf_firstTop.load();
    if (!top) return true;
    const HANDLE event = lf_idleEvent();
    {
        std::lock_guard lock(lf_calls().mutex);
        lf_calls().calls.push_back([event] { SetEvent(event); });
    }
    if (!PostMessageW(top, lf_runCallsMessage(), 0, 0)) return false;
    return WaitForSingleObject(event, static_cast<DWORD>(limitMs)) == WAIT_OBJECT_0;
}

}  // namespace driver
}  // namespace ui
