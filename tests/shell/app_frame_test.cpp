/*
 * Tests the shell's main frame by calling initInstance with parameter records set beforehand, then
 * reading back its controls, window and saved parameters through the ui layer. Closes are driven
 * by ui::driver::close or by session messages, and ui::runMessageLoop runs until the frame quits.
 * Afterwards the tests check the closing reason, the closing flags and the parameters file. Each
 * test relies on the Frame fixture to clear the window handle and option view and to reset the ui
 * layer on both sides. Without that, one test's window would carry into the next.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/ui.h"
#include "shell/app_frame.h"
#include "shell_fixture.h"
#include "platform/settings.h"

namespace {

class Frame : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        ui::resetUi();
    }
    void TearDown() override
    {
        // The handle is cleared before the ui reset, so nothing after this point reaches a window
        // the reset has already removed.
        mainWindow().window = 0;
        setOptionView(nullptr);
        ui::resetUi();
        ShellFixture::TearDown();
    }
    ui::Handle control(const ParameterControl& c) { return controlHandle(c); }
};

TEST_F(Frame, ControlsAreMadeFromTheirRecords)
{
    // These two records are set before initInstance because a control takes its checked state when
    // it is made: SIM_TIME comes up checked and LOG unchecked.
    SIM_TIME.set(true);
    LOG.set(false);
    ASSERT_TRUE(initInstance(programId));
    const ui::Handle window = mainWindow().window.load();
    EXPECT_EQ(ui::windowRect(window).left, 400);
    struct Row {
        const ParameterControl* record;
        bool checked;
        bool enabled;
        std::string text;
    };
    // Each row pairs a record with its expected state. TIME_SHIFT_DAYS, BLOCK_CALLSIGN,
    // FLUSH_STATIC and RE_READ all start disabled, and only the two buttons carry a caption.
    const Row rows[] = {
        {&SIM_TIME, true, true, ""},
        {&LOG, false, true, ""},
        {&TIME_SHIFT_DAYS, false, false, ""},
        {&BLOCK_CALLSIGN, false, false, ""},
        {&FLUSH_STATIC, false, false, "Flush static"},
        {&RE_READ, false, false, "Re-read"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.record->controlId());
        const ui::Handle h = control(*r.record);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(ui::dialogItem(window, r.record->controlId()), h);
        EXPECT_EQ(ui::isChecked(h), r.checked);
        EXPECT_EQ(ui::isWindowEnabled(h), r.enabled);
        EXPECT_EQ(ui::windowText(h), r.text);
    }
    // The combo boxes hold their choices, the current one selected.
    const auto items = ui::comboItems(control(RANGE));
    ASSERT_FALSE(items.empty());
    // The selected index is looked up in the combo's item list, and that item's text must equal
    // RANGE's value written in decimal.
    EXPECT_EQ(items.at(static_cast<std::size_t>(ui::selectedComboItem(control(RANGE)))),
              std::to_string(RANGE.get()));
    // The core's control calls reach them.
    BLOCK_CALLSIGN.set("KLM1");
    showStringParameterText(BLOCK_CALLSIGN);
    EXPECT_EQ(ui::windowText(control(BLOCK_CALLSIGN)), "KLM1");
    UNBLOCK.enable(true);
    EXPECT_TRUE(ui::isWindowEnabled(control(UNBLOCK)));
}

TEST_F(Frame, ACloseWithoutAWorkerSavesThePositionAndQuits)
{
    ASSERT_TRUE(initInstance(programId));
    const ui::Handle window = mainWindow().window.load();
    // The stored X stays at 400 and the new Y, 77, is both kept in MAIN_WINDOW_Y and written to
    // the parameters file.
    ui::moveWindow(window, -40000, 77);  // off every screen: the left edge is kept as it was
    ui::driver::close(window);
    EXPECT_EQ(ui::runMessageLoop(), 0);
    EXPECT_FALSE(ui::isWindow(window));
    EXPECT_EQ(closingReason(), ClosingReason::UserClosedSim);
    EXPECT_TRUE(windowClosedFlag.load());
    EXPECT_TRUE(closingFlag.load());
    EXPECT_EQ(MAIN_WINDOW_X.get(), 400);
    EXPECT_EQ(MAIN_WINDOW_Y.get(), 77);
    std::ifstream in(parametersFile());
    const std::string stored{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(stored.find("name=\"MAIN_WINDOW_Y\" value=\"77\""), std::string::npos);
}

// Sign-out and shutdown: the program agrees to end, and the end of the session
// is a whole close before the answer returns (the system may end the process
// right after it): the position saved, the window gone, the loop ended. A
// session that does not end (wParam 0) changes nothing.
TEST_F(Frame, TheEndOfTheSessionClosesBeforeItsAnswer)
{
    ASSERT_TRUE(initInstance(programId));
    const ui::Handle window = mainWindow().window.load();
    ui::moveWindow(window, 312, 88);
    EXPECT_EQ(ui::sendMessage(window, ui::WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_EQ(ui::sendMessage(window, ui::WM_ENDSESSION, 0, 0), 0);
    EXPECT_TRUE(ui::isWindow(window));
    EXPECT_FALSE(windowClosedFlag.load());
    EXPECT_EQ(ui::sendMessage(window, ui::WM_ENDSESSION, 1, 0), 0);
    EXPECT_FALSE(ui::isWindow(window)) << "the window is gone when the answer returns";
    EXPECT_EQ(closingReason(), ClosingReason::UserClosedSim);
    EXPECT_TRUE(windowClosedFlag.load());
    std::ifstream in(parametersFile());
    const std::string stored{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(stored.find("name=\"MAIN_WINDOW_X\" value=\"312\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("name=\"MAIN_WINDOW_Y\" value=\"88\""), std::string::npos) << stored;
    EXPECT_EQ(ui::runMessageLoop(), 0) << "the loop ends";
}

TEST_F(Frame, AnEarlierReasonWinsOverTheClose)
{
    ASSERT_TRUE(initInstance(programId));
    // A reason requested before the close is kept. The user's close still sets windowClosedFlag
    // but does not replace ReaderError.
    requestClosing(ClosingReason::ReaderError, 15);
    ui::driver::close(mainWindow().window.load());
    ui::runMessageLoop();
    EXPECT_EQ(closingReason(), ClosingReason::ReaderError);
    EXPECT_TRUE(windowClosedFlag.load());
}

TEST_F(Frame, ARestartThatMeetsACloseQuits)
{
    ASSERT_TRUE(initInstance(programId));
    // The flag is set before the start message is posted, so the handler sees a close under way.
    // The loop ends with 0 and readDbase is never called.
    windowClosedFlag = true;
    ui::postMessage(mainWindow().window.load(), WM_APP_START_WORKER, 0, 0);
    EXPECT_EQ(ui::runMessageLoop(), 0);
    EXPECT_EQ(calls.count("readDbase"), 0u) << "no worker started";
}

TEST_F(Frame, PositionAtABound)
{
    struct Row {
        std::int32_t stored;
        std::int32_t given;
        std::int32_t after;
    };
    // A stored X of -30000 or 30000 is replaced by the given value, and 99999 lands on 30000. A
    // stored 500 is kept whatever is given.
    const Row rows[] = {{-30000, 120, 120}, {30000, -5, -5}, {500, 120, 500}, {-30000, 99999, 30000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        MAIN_WINDOW_X.set(r.stored);
        resetWindowPosAtBound(r.given, MAIN_WINDOW_Y.get());
        EXPECT_EQ(MAIN_WINDOW_X.get(), r.after);
    }
}

TEST_F(Frame, ServiceAddressAndKey)
{
    // With both variables unset, the address falls back to its built-in default and the key comes
    // from RT_LICENSE. Once set, the variables win over both. They are unset again at the end so
    // later tests start from the defaults.
    platform::unsetEnv("VRMT_SERVICE_URL");
    platform::unsetEnv("VRMT_SERVICE_KEY");
    EXPECT_EQ(configuredServiceUrl(), "https://rtw.flyrealtraffic.com");
    RT_LICENSE.set("from-file");
    EXPECT_EQ(configuredServiceKey(), "from-file");
    platform::setEnv("VRMT_SERVICE_URL", "http://127.0.0.1:9");
    platform::setEnv("VRMT_SERVICE_KEY", "from-env");
    EXPECT_EQ(configuredServiceUrl(), "http://127.0.0.1:9");
    EXPECT_EQ(configuredServiceKey(), "from-env");
    platform::unsetEnv("VRMT_SERVICE_URL");
    platform::unsetEnv("VRMT_SERVICE_KEY");
}

}  // namespace
