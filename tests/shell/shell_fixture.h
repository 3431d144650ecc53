/*
 * Gives each test its own program folder, made the current folder, with parameters.xml pointed
 * into it and the options, run state, startup globals, main cycle, window, status panel, aircraft
 * lists and identity queue all reset. Every main-cycle callee set in installRecorders either
 * appends its text to `calls` or returns a field of `fake`. A test therefore sets `fake`, drives
 * the cycle, and checks the recorded order. The virtual clock is installed for the fixture's whole
 * life. TearDown puts the default callees back and returns to the earlier folder before deleting
 * the test's folder.
 */
#pragma once
// A program folder of its own (the current folder while a test runs), the
// options at their defaults in its parameters.xml, the virtual clock, and the
// main cycle's callees replaced by recorders: every call is written into
// `calls` as "name arg ...". Entries a test needs to answer are set on `fake`.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/app_services_fake.h"
#include "core/options.h"
#include "core/parameters.h"
#include "core/run_state.h"
#include "core/startup_globals.h"
#include "engine/ac_records.h"
#include "engine/spawn.h"
#include "platform/clock.h"
#include "shell/main_cycle.h"
#include "shell/main_window.h"
#include "shell/startup.h"

// What the recorders answer.
struct FakeAnswers {
    // Each field is read by its recorder at call time through `this`, not copied when the
    // recorders are installed, so a test may change an answer between two cycles.
    bool simRunning = true;
    bool simError = false;
    bool onGroundKnown = true;
    bool onGround = false;
    bool newSecond = true;
    bool secondPending = false;
    // The engine's quiet ticks: 0, the engine always has work and the loop ticks every 10 ms.
    std::int32_t quietTicks = 0;
    // The simulator's frames come (they pace the busy ticks): none by default.
    bool framesFlowing = false;
    std::int64_t simUtcEpoch = 0;
    // Returned by both requestUserAcPosition and userAcSnapshot, so the position request and the
    // snapshot always report the same aircraft.
    UserAcState user{52.3, 4.76, 0, 0, 0, 1000, 1000, 0, 0, 0, 0, 0};
    std::string guid = "GUID";
    bool weatherOk = true;
    bool loopRunning = true;
    std::int64_t recordCount = 5;
    bool airportFileLoaded = false;
    bool parkAirportHasStands = false;
    // Empty by default, so findAirport finds no airport for any name until a test sets one.
    std::optional<LatLon> airport;
};

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter grows across every SetUp in the process, and the process id separates
        // parallel runs; for example, process 4242's third test gets vrmt_shell_4242_3.
        static int n = 0;
        folder_ = std::filesystem::temp_directory_path() /
                  ("vrmt_shell_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
        // Clears any folder left under the same name by an earlier aborted run, so each test
        // starts with an empty folder.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // Saved before the switch so TearDown can return there before deleting this folder.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        setParametersFile(folder_ / "parameters.xml");
        resetOptionsToDefaults();
        resetRunState();
        resetStartupGlobals();
        mainCycle().reset();
        mainWindow().resetForRestart();
        mainWindow().restartMark = false;
        statusPanel().reset();
        liveAircraft.clear();
        staticAircraft.clear();
        IdentityCheckQueue.clear();
        restartPending = false;
        resetDbaseReadOnce();
        // Installed last, after every reset, so the recorders replace whatever callees the resets
        // left.
        installRecorders();
    }
    void TearDown() override
    {
        // The recorders capture `this`; without this restore, a later caller would reach a
        // destroyed fixture through them.
        mainCycleCallees() = defaultMainCycleCallees();
        liveAircraft.clear();
        staticAircraft.clear();
        IdentityCheckQueue.clear();
        resetRunState();
        setParametersFile({});
        std::filesystem::current_path(previous_);
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    void installRecorders()
    {
        // Starts from the defaults, so any callee not overridden below keeps its real behaviour.
        MainCycleCallees c = defaultMainCycleCallees();
        auto rec = [this](std::string call) { calls.add(std::move(call)); };
        c.reserveEngineContainers = [rec] { rec("reserveEngineContainers"); };
        c.handleAddingStack = [rec] { rec("handleAddingStack"); };
        c.quietTicks = [this] { return fake.quietTicks; };
        c.framesPaceTicks = [this] { return fake.framesFlowing; };
        // Left silent and unrecorded, so it never shows up in `calls`.
        c.holdSendsForTakenFrame = [] {};
        c.serveTakenFrame = [rec] { rec("serveTakenFrame"); };
        c.processSimReplies = [rec] { rec("processSimReplies"); };
        c.setRunningFlag = [rec](bool on) { rec(std::string("setRunningFlag ") + (on ? "1" : "0")); };
        c.removeAllAiObjects = [rec] { rec("removeAllAiObjects"); };
        // The comma operator records the call first and then returns true, so folder creation
        // always reports success.
        c.createFlightPlanFolder = [rec] { return rec("createFlightPlanFolder"), true; };
        c.removeFlightPlanFolder = [rec] { return rec("removeFlightPlanFolder"), true; };
        c.removeAircraftFromSim = [rec](SimAc& ac) { rec("removeAircraftFromSim " + ac.callsign); };
        c.removeAllStatics = [rec] { rec("removeAllStatics"); };
        c.removeStaticsNearLive = [rec](LiveAc& ac) { rec("removeStaticsNearLive " + ac.callsign); };
        c.removeAtStand = [rec](const std::string& s) { rec("removeAtStand " + s); };
        // The time argument is ignored; only the callsign is recorded.
        c.searchForCoupledCsAroundThisTime = [rec](std::uint64_t, AcIdentity& ac) {
            rec("searchForCoupledCs " + ac.callsign);
        };
        c.resolveSameIdentity = [rec](LiveAc& ac, bool) { rec("resolveSameIdentity " + ac.callsign); };
        // Both counts are always zero, whatever slot is asked for.
        c.countStaticsInSlot = [](bool) { return std::uint32_t{0}; };
        c.averageLiveParked = [](bool) { return std::uint64_t{0}; };
        // Records the query and then answers false, so no creation is ever pending.
        c.isCreationPending = [rec](LiveAc& ac) { return rec("isCreationPending " + ac.callsign), false; };
        c.clearGhostNames = [rec] { rec("clearGhostNames"); };
        c.queueAcEvent = [rec](const SimAc& ac, std::uint32_t event, std::uint32_t data) {
            rec("queueAcEvent " + ac.callsign + " " + std::to_string(event) + " " + std::to_string(data));
        };
        c.reserveLiveryVectors = [rec] { rec("reserveLiveryVectors"); };
        c.initLiveries = [rec] { rec("initLiveries"); };
        c.readDbase = [rec] { return rec("readDbase"), true; };
        c.logNoMatchList = [rec] { rec("logNoMatchList"); };
        c.logLiveryMatchSummary = [rec] { rec("logLiveryMatchSummary"); };
        c.clearRememberedTitles = [rec] { rec("clearRememberedTitles"); };
        c.readAirports = [rec](const std::filesystem::path& p) { return rec("readAirports " + p.string()), true; };
        c.findAirport = [this](const std::string&) { return fake.airport; };
        c.scanAirports = [rec] { rec("scanAirports"); };
        c.airportFileLoaded = [this] { return fake.airportFileLoaded; };
        c.parkAirportHasStands = [this] { return fake.parkAirportHasStands; };
        c.updateStaticParking = [rec](bool first) { rec(std::string("updateStaticParking ") + (first ? "1" : "0")); };
        c.beginFirstStaticParking = [rec] { rec("beginFirstStaticParking"); };
        c.finishFirstStaticParking = [rec] { rec("finishFirstStaticParking"); };
        c.checkReservedStand = [rec](std::string&) { return rec("checkReservedStand"), false; };
        c.adjustParking = [rec](bool on) { rec(std::string("adjustParking ") + (on ? "1" : "0")); };
        c.removeStaticParked = [rec] { rec("removeStaticParked"); };
        c.readMyParkAirports = [rec] { rec("readMyParkAirports"); };
        c.addDestination = [rec](const std::string& s, const LatLon&) { rec("addDestination " + s); };
        c.removeStaticsNearLiveStep = [rec] { rec("removeStaticsNearLiveStep"); };
        c.trimLiveAircraft = [rec] { rec("trimLiveAircraft"); };
        c.setMaxLiveForParking = [rec](std::int32_t v) { rec("setMaxLiveForParking " + std::to_string(v)); };
        c.initSimQueues = [rec](int v) { rec("initSimQueues " + std::to_string(v)); };
        // No thread is started; the flag alone lets simClientThreadStarted report whether a start
        // has been followed by a join.
        c.startSimClientThread = [this, rec] {
            rec("startSimClientThread");
            simClient = true;
        };
        c.joinSimClientThread = [this, rec] {
            rec("joinSimClientThread");
            simClient = false;
        };
        c.simClientThreadStarted = [this] { return simClient; };
        c.simRunning = [this] { return fake.simRunning; };
        c.simErrorFlag = [this] { return fake.simError; };
        c.userOnGroundKnown = [this] { return fake.onGroundKnown; };
        c.userOnGround = [this] { return fake.onGround; };
        c.consumeNewSecond = [this] { return fake.newSecond; };
        c.newSecondPending = [this] { return fake.secondPending; };
        c.simUtcEpoch = [this] { return fake.simUtcEpoch; };
        // The same half wingspan that makeLive gives to live aircraft.
        c.userHalfWingspan = [] { return std::optional<double>(0.01); };
        c.requestUserOnGround = [rec] { return rec("requestUserOnGround"), true; };
        c.requestUserAcPosition = [this] { return fake.user; };
        c.userAcSnapshot = [this] { return fake.user; };
        c.requestUserAcTitleModel = [rec] { rec("requestUserAcTitleModel"); };
        c.reportSimConnectError = [rec] { rec("reportSimConnectError"); };
        c.clearPositionBuffers = [rec] { rec("clearPositionBuffers"); };
        c.resetSimLink = [rec] { rec("resetSimLink"); };
        c.setReaderUserPosition = [rec](const LatLon&) { rec("setReaderUserPosition"); };
        c.updateQueryBox = [rec] { rec("updateQueryBox"); };
        c.updateStatusLamps = [rec] { rec("updateStatusLamps"); };
        c.authenticate = [rec] { rec("authenticate"); };
        c.sessionGuid = [this] { return fake.guid; };
        c.firstQnhIn = [this] { return fake.weatherOk; };
        c.keepLoginPause = [rec] { rec("keepLoginPause"); };
        c.launchWeatherReader = [rec] { return rec("launchWeatherReader"), true; };
        c.launchTrafficReader = [rec] { return rec("launchTrafficReader"), true; };
        c.readerLoopRunning = [this] { return fake.loopRunning; };
        c.readerRecordCount = [this] { return fake.recordCount; };
        c.collectMaps = [rec] { rec("collectMaps"); };
        c.setTimeOffsets = [rec](int m) { rec("setTimeOffsets " + std::to_string(m)); };
        // Records the timeout in milliseconds and always reports that the readers stopped.
        c.stopServiceReaders = [rec](std::int32_t ms) { return rec("stopServiceReaders " + std::to_string(ms)), true; };
        c.deauthenticate = [rec] { rec("deauthenticate"); };
        c.checkWeatherHandles = [rec] { rec("checkWeatherHandles"); };
        // Replaces the whole callee set at once, so none of the old lambdas stay mixed in.
        mainCycleCallees() = c;
    }

    double virtualSeconds() const
    {
        // Subtracts the reading taken when the fixture was built: a clock at 1000 s when start_
        // was taken, then advanced 2.5 s, gives 2.5.
        return std::chrono::duration<double>(clock->now().time_since_epoch()).count() - start_;
    }

    // Members are initialised in declaration order, so the clock exists before `scoped` installs
    // it. start_ is taken only after that, from the same clock.
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    platform::ScopedClock scoped{clock};
    double start_ = std::chrono::duration<double>(clock->now().time_since_epoch()).count();
    RecordedCalls calls;
    FakeAnswers fake;
    // Set and cleared only by the start and join recorders.
    bool simClient = false;
    std::filesystem::path folder_;
    std::filesystem::path previous_;
};

// A live aircraft in the simulator at a position.
inline LiveAc makeLive(const std::string& callsign, double lat, double lon, std::uint32_t id = 0)
{
    LiveAc ac;
    ac.callsign = callsign;
    // An id of 0 falls back to 10001, so two aircraft made without ids share 10001; pass distinct
    // ids when a test must tell them apart.
    ac.aircraftId = id ? id : 10001;
    ac.simState = SimState::active;
    // Marked as already having seen a ground reply, so the aircraft needs no further ground query
    // before the code under test uses it.
    ac.groundReplySeen = true;
    ac.posBlock.latitude = lat;
    ac.posBlock.longitude = lon;
    ac.halfWingspan = 0.01;
    return ac;
}
