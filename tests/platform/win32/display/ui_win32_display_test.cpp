// The Win32 window backend on the real system (Windows, or Wine with a
// display): the program's window class and frame, the system's controls with
// the program's subclassing, texts in UTF-8, control changes from other
// threads while the UI thread waits for them, the loop's messages and GDI's
// colours read back from the screen.
#include "platform/ui.h"

#include <gtest/gtest.h>

// This file is the window system's own user, whatever the build leaves out of the system header.
#undef NOUSER
#undef NOGDI
#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t lightBlue = 0xFFCC99;
constexpr std::uint32_t green = 0x32CD32;
constexpr std::uint32_t wmStartWorker = 0x8001;

std::vector<std::string> lf_log;

ui::LResult lf_procedure(ui::Handle window, std::uint32_t message, ui::WParam wParam, ui::LParam lParam)
{
    switch (message) {
    case 0x000F: {  // WM_PAINT
        ui::PaintContext pc(window);
        pc.fillRect({0, 0, 880, 112}, 0x000000);
        pc.fillRect({0, 112, 880, 392}, lightBlue);
        pc.fillRect({0, 448, 880, 476}, green);
        pc.text(3, 455, "Zürich", 0x00FFFF);
        return 0;
    }
    case 0x0111:  // WM_COMMAND
        lf_log.push_back("command " + std::to_string(wParam & 0xFFFF) + " " + std::to_string(wParam >> 16));
        return 0;
    case 0x0010:  // WM_CLOSE: the program decides; the window stays
        lf_log.push_back("close");
        return 0;
    case wmStartWorker:
        lf_log.push_back("start worker");
        return 0;
    case 0x0002:  // WM_DESTROY
        ui::postQuitMessage(0);
        return 0;
    default:
        return ui::defaultWindowProcedure(window, message, wParam, lParam);
    }
}

ui::WindowProcedure lf_editPrevious = nullptr;
ui::LResult lf_editProcedure(ui::Handle window, std::uint32_t message, ui::WParam wParam, ui::LParam lParam)
{
    if (message == 0x0102 && wParam == 13) {  // WM_CHAR Enter: the program's
        lf_log.push_back("enter " + ui::windowText(window));
        return 0;
    }
    return ui::callWindowProcedure(lf_editPrevious, window, message, wParam, lParam);
}

// The entries of the log that begin with one of the prefixes (the system's
// own notifications, an edit's EN_CHANGE or a focus change, are left out).
std::vector<std::string> lf_entries(std::initializer_list<std::string> prefixes)
{
    std::vector<std::string> out;
    for (const std::string& e : lf_log)
        for (const std::string& p : prefixes)
            if (e.rfind(p, 0) == 0) out.push_back(e);
    return out;
}

// Delivers what is queued for this thread, for at most `ms`.
void lf_pump(int ms)
{
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
    MSG m;
    while (GetTickCount64() < end) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(5);
    }
}

class Win32Ui : public ::testing::Test {
protected:
    void SetUp() override
    {
        lf_log.clear();
        ui::CreateParams p;
        p.className = "VRMT_TEST";
        p.text = "VRMT_TEST";
        p.style = WS_CAPTION | WS_SYSMENU;
        p.x = 40;
        p.y = 30;
        p.width = 880;
        p.height = 488;
        p.frameWidth = 880;
        p.frameHeight = 516;
        p.procedure = lf_procedure;
        main = ui::createWindow(p);
        ASSERT_NE(main, 0u) << "no window: is there a display?";
        check = child("button", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, 5, 149, 12, 12, 32797);
        edit = child("Edit", WS_CHILD | WS_VISIBLE | WS_BORDER, 111, 119, 1200, 16, 32788);
        lf_editPrevious = ui::setWindowProcedure(edit, lf_editProcedure);
        combo = child("ComboBox", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, 217, 198, 40, 120, 32808);
        button = child("button", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 323, 257, 70, 20, 32829);
    }
    void TearDown() override
    {
        if (ui::isWindow(main)) ui::destroyWindow(main);
        lf_pump(50);
    }
    ui::Handle child(const char* className, std::uint32_t style, int x, int y, int w, int h, std::uint16_t id)
    {
        ui::CreateParams c;
        c.className = className;
        c.style = style;
        c.x = x;
        c.y = y;
        c.width = w;
        c.height = h;
        c.parent = main;
        c.id = id;
        const ui::Handle handle = ui::createWindow(c);
        EXPECT_NE(handle, 0u) << className;
        return handle;
    }
    ui::Handle main = 0, check = 0, edit = 0, combo = 0, button = 0;
};

TEST_F(Win32Ui, FrameIsTheGivenSizeAtTheGivenPlaceAndControlsSitInItsClientArea)
{
    const ui::Rect r = ui::windowRect(main);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right - r.left, 880);
    EXPECT_EQ(r.bottom - r.top, 516);
    const LONG style = GetWindowLongW(reinterpret_cast<HWND>(main), GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(style & WS_THICKFRAME, 0);
    struct Row {
        const char* name;
        ui::Handle control;
        std::uint16_t id;
        ui::Rect place;
    };
    for (const Row& row : {Row{"check box", check, 32797, {5, 149, 17, 161}},
                           Row{"edit", edit, 32788, {111, 119, 1311, 135}},
                           Row{"push button", button, 32829, {323, 257, 393, 277}}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ui::dialogItem(main, row.id), row.control);
        EXPECT_EQ(ui::controlId(row.control), row.id);
        const ui::Rect c = ui::windowRect(row.control);
        EXPECT_EQ(c.left, row.place.left);
        EXPECT_EQ(c.top, row.place.top);
        EXPECT_EQ(c.right, row.place.right);
        EXPECT_EQ(c.bottom, row.place.bottom);
    }
}

TEST_F(Win32Ui, SubclassedEditTakesTypedKeysItselfAndGivesEnterToTheProgram)
{
    for (char ch : std::string("ab1")) SendMessageW(reinterpret_cast<HWND>(edit), WM_CHAR, static_cast<WPARAM>(ch), 1);
    EXPECT_EQ(ui::windowText(edit), "ab1");
    SendMessageW(reinterpret_cast<HWND>(edit), WM_CHAR, 13, 1);
    EXPECT_EQ(ui::windowText(edit), "ab1");  // Enter is not typed into a single-line edit
    EXPECT_EQ(lf_entries({"enter"}), std::vector<std::string>{"enter ab1"});
    // The keyboard's way: the loop translates WM_KEYDOWN into the WM_CHAR.
    PostMessageW(reinterpret_cast<HWND>(edit), WM_KEYDOWN, VK_RETURN, 0x001C0001);
    lf_pump(100);
    EXPECT_EQ(lf_entries({"enter"}), (std::vector<std::string>{"enter ab1", "enter ab1"}));
}

TEST_F(Win32Ui, ClicksAndChoicesReachTheParentAsTheSystemSendsThem)
{
    ui::setComboItems(combo, {"1", "2", "3"}, 1);
    ui::enableWindow(button, true);
    SendMessageW(reinterpret_cast<HWND>(check), BM_CLICK, 0, 0);
    SendMessageW(reinterpret_cast<HWND>(button), BM_CLICK, 0, 0);
    ui::driver::select(main, 32808, 2);
    lf_pump(100);
    const std::vector<std::string> want = {"command 32797 0", "command 32829 0", "command 32808 1"};
    EXPECT_EQ(lf_entries({"command 32797 ", "command 32829 ", "command 32808 1"}), want);
    EXPECT_EQ(ui::selectedComboItem(combo), 2);
    // A BS_CHECKBOX does not tick itself: the program sets what it shows.
    EXPECT_FALSE(ui::isChecked(check));
}

TEST_F(Win32Ui, TextsAndItemsKeepTheirCharacters)
{
    struct Row {
        const char* name;
        std::string text;
    };
    for (const Row& row : {Row{"empty", ""}, Row{"ascii", "C:\\Prepar3D v5"}, Row{"latin", "Zürich Flughafen"},
                           Row{"beyond the basic plane", "\xF0\x9F\x9B\xA9 KLM"}}) {
        SCOPED_TRACE(row.name);
        ui::setWindowText(edit, row.text);
        EXPECT_EQ(ui::windowText(edit), row.text);
        ui::setComboItems(combo, {row.text, "x"}, 0);
        const std::vector<std::string> items = ui::comboItems(combo);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0], row.text);
    }
}

TEST_F(Win32Ui, StatesReadBackAsSet)
{
    ui::setCheck(check, true);
    EXPECT_TRUE(ui::isChecked(check));
    ui::setCheck(check, false);
    EXPECT_FALSE(ui::isChecked(check));
    ui::enableWindow(edit, false);
    EXPECT_FALSE(ui::isWindowEnabled(edit));
    ui::enableWindow(edit, true);
    EXPECT_TRUE(ui::isWindowEnabled(edit));
    ui::setTopmost(main, true);
    EXPECT_TRUE(ui::isTopmost(main));
    ui::setTopmost(main, false);
    EXPECT_FALSE(ui::isTopmost(main));
    ui::setComboItems(combo, {"10", "20"}, 5);  // out of range: nothing selected
    EXPECT_EQ(ui::selectedComboItem(combo), -1);
    ui::moveWindow(main, 100, 60);
    EXPECT_EQ(ui::windowRect(main).left, 100);
    EXPECT_EQ(ui::windowRect(main).top, 60);
}

// The UI thread joins a worker that changes controls (a restart's join, the
// end's join): the worker must not wait for the UI thread, and its changes
// land afterwards in the order it made them.
TEST_F(Win32Ui, ChangesFromAnotherThreadNeverWaitForTheUiThreadAndKeepTheirOrder)
{
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([this, done] {
        ui::setWindowText(edit, "first");
        ui::setWindowText(edit, "second");
        ui::enableWindow(button, true);
        ui::enableWindow(button, false);
        ui::enableWindow(button, true);
        ui::setCheck(check, true);
        ui::setComboItems(combo, {"1", "2", "3"}, 2);
        ui::setTopmost(main, true);
        ui::invalidate(main);
        SetEvent(done);
    });
    // As a join does: no message is delivered while this thread waits.
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0) << "the worker waits for the UI thread";
    lf_pump(100);  // (a worker that waits is let go here, so the test ends)
    worker.join();
    CloseHandle(done);
    EXPECT_EQ(ui::windowText(edit), "second");
    EXPECT_TRUE(ui::isWindowEnabled(button));
    EXPECT_TRUE(ui::isChecked(check));
    EXPECT_EQ(ui::selectedComboItem(combo), 2);
    EXPECT_TRUE(ui::isTopmost(main));
}

TEST_F(Win32Ui, TheLoopDeliversPostedMessagesAndEndsWithTheQuitCodeFromAnyThread)
{
    std::thread other([this] {
        ui::postMessage(main, wmStartWorker, 0, 0);
        ui::driver::close(main);  // the close box: WM_CLOSE, which the program keeps
        ui::postQuitMessage(5);
    });
    const int code = ui::runMessageLoop();
    other.join();
    EXPECT_EQ(code, 5);
    EXPECT_NE(std::find(lf_log.begin(), lf_log.end(), "start worker"), lf_log.end());
    EXPECT_NE(std::find(lf_log.begin(), lf_log.end(), "close"), lf_log.end());
    EXPECT_TRUE(ui::isWindow(main));  // closing is the program's decision
}

// A repaint of the window (its bands and texts, at every status change) marks
// the window alone: its controls repaint themselves when they change. Marked
// with it, every status change repainted every control, under Wine hundreds of
// wineserver round trips that held up the simulator link's frames. The
// window's own paint is clipped to leave the controls alone.
TEST_F(Win32Ui, ARepaintOfTheWindowIsNoRepaintOfItsControls)
{
    const HWND top = reinterpret_cast<HWND>(main);
    EXPECT_NE(GetWindowLongPtrW(top, GWL_STYLE) & WS_CLIPCHILDREN, 0);
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    lf_pump(100);
    for (const ui::Handle h : {main, check, edit, combo, button})
        ASSERT_FALSE(GetUpdateRect(reinterpret_cast<HWND>(h), nullptr, FALSE)) << "painted before";
    ui::invalidate(main);
    EXPECT_TRUE(GetUpdateRect(top, nullptr, FALSE));
    for (const ui::Handle h : {check, edit, combo, button}) {
        SCOPED_TRACE(ui::windowText(h));
        EXPECT_FALSE(GetUpdateRect(reinterpret_cast<HWND>(h), nullptr, FALSE));
    }
    lf_pump(100);
    EXPECT_FALSE(GetUpdateRect(top, nullptr, FALSE));
}

TEST_F(Win32Ui, PaintingShowsTheColoursGiven)
{
    RedrawWindow(reinterpret_cast<HWND>(main), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    lf_pump(200);
    const HDC dc = GetDC(reinterpret_cast<HWND>(main));
    struct Row {
        const char* name;
        int x;
        int y;
        std::uint32_t colour;
    };
    for (const Row& row : {Row{"status band", 600, 50, 0x000000}, Row{"option area", 600, 380, lightBlue},
                           Row{"message line", 600, 470, green}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GetPixel(dc, row.x, row.y) & 0xFFFFFF, row.colour);
    }
    ReleaseDC(reinterpret_cast<HWND>(main), dc);
}

}  // namespace
