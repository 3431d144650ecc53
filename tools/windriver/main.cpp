// vrmt-windriver STEP...: plays the user on Vormeth's main window, one step
// after the other, with the messages the system itself sends when a user
// clicks or types, so the program's window procedures see what they would see:
//
//   wait-window S        wait up to S seconds for the window (class "VRMT_P3D")
//   wait-enabled ID S    wait up to S seconds until the control ID is enabled
//   click ID             the button's own press and release (BM_CLICK): a check box
//                        or push button notifies its parent with BN_CLICKED
// Each step but close is sent and handled before the next one starts; a window
// that does not answer within 10 s fails the step.
//   select ID N          the combo box takes item N and tells its parent (CBN_SELCHANGE)
//   type ID TEXT         selects the edit's text, deletes it and types TEXT key by key (WM_CHAR)
//   enter ID             the Enter key in the edit (WM_KEYDOWN, WM_CHAR 13, WM_KEYUP)
//   move X Y             moves the window, as a drag of its caption does
//   close                the close box (WM_SYSCOMMAND SC_CLOSE); waits up to 20 s for
//                        the program's process to end and prints "closed <ms>"
//   end-session          the end of the Windows session as the system tells it:
//                        WM_QUERYENDSESSION (prints "query 0|1"), then, when it
//                        agreed, WM_ENDSESSION (TRUE, ENDSESSION_LOGOFF); prints
//                        "answered <ms>" when that returned, then waits up to 20 s
//                        for the process to end and prints "ended <ms>"
//   wait-gone S          wait up to S seconds until the window is gone
//   force-check ID 0|1   sets the box's check behind the program's back (BM_SETCHECK, no
//                        notification): a control that shows another state than the
//                        program's, for the test that must find it
//   force-enable ID 0|1  enables or disables the control behind the program's back
//                        (EnableWindow): another enabled state than the program's
//   set-text ID TEXT     sets the control's text behind the program's back (WM_SETTEXT,
//                        no key and no Enter): another text than the program's
//   print-text ID        prints "text ID <text>"
//   print-check ID       prints "check ID 0|1"
//   print-enabled ID     prints "enabled ID 0|1"
//   print-combo ID       prints "combo ID <selected index> <its text>"
//   print-control ID     prints "control ID X Y WIDTH HEIGHT CHECKED ENABLED WANTED": where
//                        the control stands on the screen, its check (0|1), whether it is
//                        enabled, and whether the program has it enabled (0|1; the window
//                        code keeps what the program last asked for in the control's
//                        property "vrmt.enabled": 1 disabled, 2 enabled; "-" without it)
//   print-rect           prints "rect LEFT TOP RIGHT BOTTOM" (the window's frame)
//   print-topmost        prints "topmost 0|1" (the window stays above the others)
//   print-client         prints "client X Y WIDTH HEIGHT" (the client area on the screen)
//   sleep MS             waits MS milliseconds
//
// Exit status: 0 when every step was done, 1 when one could not be (it says
// which), 2 for a wrong command line.
// A user of the window system, whatever the build leaves out of the system header.
#undef NOUSER
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

HWND lf_window() { return FindWindowW(L"VRMT_P3D", nullptr); }

HWND lf_control(int id)
{
    const HWND w = lf_window();
    return w ? GetDlgItem(w, id) : nullptr;
}

std::wstring lf_wide(const char* text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    out.resize(out.size() - 1);
    return out;
}

std::string lf_narrow(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

template <class F>
bool lf_waitFor(double seconds, F done)
{
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
    for (;;) {
        if (done()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(50);
    }
}

// A message handled by the window's thread before this returns (the user's
// action is over when the next step looks); false when the thread does not
// answer within 10 s (it hangs).
bool lf_send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr)
{
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 10000, &answer)) return false;
    if (result) *result = static_cast<LRESULT>(answer);
    return true;
}

// The process of the window, to wait for its end; null when there is none.
HANDLE lf_processOf(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
}

int lf_fail(const std::string& what)
{
    std::fprintf(stderr, "vrmt-windriver: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        auto arg = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vrmt-windriver: %s needs %s\n", step.c_str(), what);
                std::exit(2);
            }
            return argv[++i];
        };
        if (step == "wait-window") {
            const double s = std::atof(arg("seconds"));
            if (!lf_waitFor(s, [] { return lf_window() != nullptr; })) return lf_fail("no window after " + step);
        } else if (step == "wait-gone") {
            const double s = std::atof(arg("seconds"));
            if (!lf_waitFor(s, [] { return lf_window() == nullptr; })) return lf_fail("the window is still there");
        } else if (step == "wait-enabled") {
            const int id = std::atoi(arg("an id"));
            const double s = std::atof(arg("seconds"));
            if (!lf_waitFor(s, [id] { return lf_control(id) && IsWindowEnabled(lf_control(id)); }))
                return lf_fail("control " + std::to_string(id) + " not enabled");
        } else if (step == "sleep") {
            Sleep(static_cast<DWORD>(std::atoi(arg("milliseconds"))));
        } else if (step == "close") {
            // The program's process, waited for from the moment the close box is pressed.
            const HWND w = lf_window();
            const HANDLE process = lf_processOf(w);
            if (!process) return lf_fail("no window to close");
            const ULONGLONG start = GetTickCount64();
            if (!PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0)) return lf_fail("the close could not be posted");
            const DWORD waited = WaitForSingleObject(process, 20000);
            const ULONGLONG took = GetTickCount64() - start;
            CloseHandle(process);
            if (waited != WAIT_OBJECT_0) return lf_fail("the program still runs 20 s after the close");
            std::printf("closed %llu ms\n", took);
        } else if (step == "end-session") {
            const HWND w = lf_window();
            const HANDLE process = lf_processOf(w);
            if (!process) return lf_fail("no window to tell");
            const ULONGLONG start = GetTickCount64();
            LRESULT agreed = 0;
            if (!lf_send(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, &agreed)) {
                CloseHandle(process);
                return lf_fail("no answer to WM_QUERYENDSESSION within 10 s");
            }
            std::printf("query %d\n", agreed ? 1 : 0);
            if (!agreed) {
                CloseHandle(process);
                return lf_fail("the program refused the end of the session");
            }
            if (!lf_send(w, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF)) {
                CloseHandle(process);
                return lf_fail("no answer to WM_ENDSESSION within 10 s");
            }
            std::printf("answered %llu ms\n", GetTickCount64() - start);
            const DWORD waited = WaitForSingleObject(process, 20000);
            const ULONGLONG took = GetTickCount64() - start;
            CloseHandle(process);
            if (waited != WAIT_OBJECT_0) return lf_fail("the program still runs 20 s after the end of the session");
            std::printf("ended %llu ms\n", took);
        } else if (step == "move") {
            const int x = std::atoi(arg("x"));
            const int y = std::atoi(arg("y"));
            if (!SetWindowPos(lf_window(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
                return lf_fail("the window could not be moved");
        } else if (step == "print-client") {
            RECT r{};
            POINT origin{0, 0};
            if (!GetClientRect(lf_window(), &r) || !ClientToScreen(lf_window(), &origin)) return lf_fail("no window");
            std::printf("client %ld %ld %ld %ld\n", origin.x, origin.y, r.right, r.bottom);
        } else if (step == "print-topmost") {
            const HWND w = lf_window();
            if (!w) return lf_fail("no window");
            std::printf("topmost %d\n", (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0 ? 1 : 0);
        } else if (step == "print-rect") {
            RECT r{};
            if (!GetWindowRect(lf_window(), &r)) return lf_fail("no window");
            std::printf("rect %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
        } else {
            const int id = std::atoi(arg("an id"));
            const HWND c = lf_control(id);
            if (!c) return lf_fail("no control " + std::to_string(id));
            bool answered = true;
            LRESULT r = 0;
            if (step == "click") {
                answered = lf_send(c, BM_CLICK, 0, 0);
            } else if (step == "select") {
                const int n = std::atoi(arg("an index"));
                answered = lf_send(c, CB_SETCURSEL, static_cast<WPARAM>(n), 0, &r);
                if (answered && r == CB_ERR) return lf_fail("no item " + std::to_string(n));
                answered = answered && lf_send(GetParent(c), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                                               reinterpret_cast<LPARAM>(c));
            } else if (step == "type") {
                const std::wstring text = lf_wide(arg("a text"));
                // As a user does: all of the old text selected, Backspace, then the keys.
                answered = lf_send(c, EM_SETSEL, 0, -1) && lf_send(c, WM_CHAR, VK_BACK, 1);
                for (wchar_t ch : text) answered = answered && lf_send(c, WM_CHAR, ch, 1);
            } else if (step == "enter") {
                // What the keyboard and the loop's TranslateMessage give the edit.
                answered = lf_send(c, WM_KEYDOWN, VK_RETURN, 0x001C0001) && lf_send(c, WM_CHAR, VK_RETURN, 0x001C0001) &&
                           lf_send(c, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001u));
            } else if (step == "print-text") {
                wchar_t text[1024] = {};
                answered = lf_send(c, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
                if (answered) std::printf("text %d %s\n", id, lf_narrow(text).c_str());
            } else if (step == "print-check") {
                answered = lf_send(c, BM_GETCHECK, 0, 0, &r);
                if (answered) std::printf("check %d %d\n", id, r == BST_CHECKED ? 1 : 0);
            } else if (step == "force-check") {
                const int on = std::atoi(arg("0 or 1"));
                answered = lf_send(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
            } else if (step == "force-enable") {
                const int on = std::atoi(arg("0 or 1"));
                answered = lf_send(c, WM_NULL, 0, 0);  // the window's thread answers
                EnableWindow(c, on ? TRUE : FALSE);
            } else if (step == "set-text") {
                const std::wstring text = lf_wide(arg("a text"));
                answered = lf_send(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
            } else if (step == "print-control") {
                RECT rect{};
                answered = GetWindowRect(c, &rect) && lf_send(c, BM_GETCHECK, 0, 0, &r);
                const auto wanted = reinterpret_cast<UINT_PTR>(GetPropW(c, L"vrmt.enabled"));
                const char* wantedText = wanted == 2 ? "1" : wanted == 1 ? "0" : "-";
                if (answered)
                    std::printf("control %d %ld %ld %ld %ld %d %d %s\n", id, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, r == BST_CHECKED ? 1 : 0, IsWindowEnabled(c) ? 1 : 0,
                                wantedText);
            } else if (step == "print-enabled") {
                std::printf("enabled %d %d\n", id, IsWindowEnabled(c) ? 1 : 0);
            } else if (step == "print-combo") {
                answered = lf_send(c, CB_GETCURSEL, 0, 0, &r);
                wchar_t text[256] = {};
                if (answered && r != CB_ERR && SendMessageW(c, CB_GETLBTEXTLEN, static_cast<WPARAM>(r), 0) < 256)
                    answered = lf_send(c, CB_GETLBTEXT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(text));
                if (answered) std::printf("combo %d %d %s\n", id, static_cast<int>(r), lf_narrow(text).c_str());
            } else {
                std::fprintf(stderr, "vrmt-windriver: unknown step %s\n", step.c_str());
                return 2;
            }
            if (!answered) return lf_fail("the window did not answer " + step + " within 10 s");
        }
    }
    return 0;
}
