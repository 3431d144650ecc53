// The simulator layer's handlers, one message at a time on the test's thread:
// name and version checks, message sizes, exceptions, system events, frame-rate
// sampling, the by-type matching and the user aircraft.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <thread>

#include "core/errors.h"
#include "core/fmt.h"
#include "core/log_repeats.h"
#include "core/geodesy.h"
#include "sim_layer_support.h"
#include "simlink/ac_category.h"

using namespace simlayer;
using simstandin::Bytes;

namespace {

// Builds a user state with only latitude and longitude set and every other field zero, for tests
// that just need the layer to know where the user is.
UserAcState userAt(double lat, double lon)
{
    UserAcState s{};
    s.latitude = lat;
    s.longitude = lon;
    return s;
}

// Sets only latitude. The tests tell queued positions apart by the object id they are pushed with,
// not by this value.
AcPositionBlock blockAt(double lat)
{
    AcPositionBlock b{};
    b.latitude = lat;
    return b;
}

// Gives each test the shared layer environment, plus two readers for what the handlers produced.
class SimLayer : public ::testing::Test {
protected:
    // Each call takes the replies gathered since the previous call. ByTypeMatchingTable relies on
    // this: its second check sees only the ground-info reply, not the creation replies already
    // taken.
    std::vector<SimReply> replies() { return takeSimReplies(); }
    std::vector<QueuedEvent> events()
    {
        // The event queue is shared with the flush, so it is copied under simQueueMutex and left
        // in place. Reading it here does not empty it.
        std::lock_guard lock(simQueueMutex);
        return eventQueue;
    }
    // Holds the log, the app's message and clear counters, and the liveries and airports services
    // that tests fill in before dispatching and inspect afterwards.
    LayerEnv env;
};

TEST(SimName, KeepsLettersDigitsAndSpaceOnly)
{
    // Bytes outside the kept set are removed without leaving a gap, so neighbours join:
    // "Kitty-Hawk!" becomes "KittyHawk". A name made only of such bytes becomes empty, and a tab
    // between letters survives.
    EXPECT_EQ(cleanSimName("Lockheed Martin\xAE Prepar3D\xAE v5"), "Lockheed Martin Prepar3D v5");
    EXPECT_EQ(cleanSimName("Kitty-Hawk!"), "KittyHawk");
    EXPECT_EQ(cleanSimName("\xC2\xAE\xFF\x80"), "");
    EXPECT_EQ(cleanSimName("a\tb"), "a\tb");
}

// A simulator's name carrying a line end starts no line of the log and breaks
// no status label: each line end a viewer knows is left out of it.
TEST_F(SimLayer, ASimulatorNameStartsNoLine)
{
    for (const char* end : {"\n", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\x0B", "\x0C"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(end)));
        const std::string name = std::string("Prepar3D v5") + end + "===> forged" + end;
        EXPECT_EQ(cleanSimName(name), "Prepar3D v5 forged");
        expectedSimMajor = 5;
        dispatch(simstandin::makeOpen(name, 5, 5, 1, 2));
        EXPECT_EQ(statusPanel().simLabel.get(), "Prepar3D v5 forged (5.5.1.2)");
    }
    // The whole run must log the cleaned name as one line, and no log line may start with the text
    // that followed a line end.
    EXPECT_TRUE(env.logHas("\nPrepar3D v5 forged (5.5.1.2) connected\n"));
    EXPECT_EQ(env.log().find("\n===> forged"), std::string::npos);
}

TEST(SimName, VersionAcceptance)
{
    struct Case {
        const char* label;
        const char* installPath;
        int expected;
        bool accepted;
    } cases[] = {
        {"Lockheed Martin Prepar3D v5 (5.3.12.28070)", "C:\\Prepar3D v5", 5, true},
        {"Lockheed Martin Prepar3D v5 (5.3.12.28070)", "C:\\P3D", 5, true},
        {"Lockheed Martin Prepar3D v5 (5.3.12.28070)", "C:\\P3D V5", 6, true},
        {"Lockheed Martin Prepar3D v5 (5.3.12.28070)", "C:\\Prepar3D v6", 6, false},
        {"Lockheed Martin Prepar3D v6 (6.0.1.1)", "C:\\Prepar3D v6", 5, true},
        {"Lockheed Martin Prepar3D v6 (6.0.1.1)", "C:\\P3D", 6, true},
        {"Lockheed Martin Prepar3D v6 (6.0.1.1)", "C:\\Prepar3D v5", 5, false},
        {"Lockheed Martin Prepar3D v4 (4.5.0.0)", "C:\\Prepar3D v4", 5, false},
    };
    // In these rows, an install path naming the label's own major is accepted even when `expected`
    // differs, for example v5 with "P3D V5" and expected 6. A path naming another major is
    // refused. A path naming none ("P3D") is accepted when the label's major equals `expected`.
    // The v4 label is refused.
    for (const Case& c : cases) {
        EXPECT_EQ(simVersionAccepted(c.label, c.installPath, c.expected), c.accepted) << c.label << " " << c.installPath;
    }
}

TEST_F(SimLayer, OpenReplyRefusalsAndAcceptance)
{
    struct Case {
        std::string name;
        std::uint32_t major;
        int expected;
        std::string error;  // empty: accepted
    } cases[] = {
        {"Lockheed Martin\xAE Prepar3D\xAE v5", 5, 5, ""},
        {"KittyHawk", 5, 5, "78: KittyHawk, (MSFS) not being P3D connects ... ?"},
        {"Sun\xAERise", 6, 5, "78: SunRise, (MSFS) not being P3D connects ... ?"},
        {"Lockheed Martin\xAE Prepar3D\xAE v4", 4, 5,
         "78: wrong P3D version 'Lockheed Martin Prepar3D v4 (4.5.1.2)' connects ... ?)"},
        {"Lockheed Martin\xAE Prepar3D\xAE v6", 6, 5,
         "78: wrong P3D version 'Lockheed Martin Prepar3D v6 (6.5.1.2)' connects ... ?)"},
    };
    for (const Case& c : cases) {
        // Each row sets the expected major before its open, so the "Sun...Rise" row (major 6,
        // expected 5) is refused for its name rather than its version.
        expectedSimMajor = c.expected;
        // Counted per row because the app fake keeps counting across the loop. Only the first row
        // is accepted, so exactly one clear happens in total.
        const int clearsBefore = env.app.clears();
        try {
            dispatch(simstandin::makeOpen(c.name, c.major, 5, 1, 2));
            EXPECT_EQ(c.error, "") << c.name;
        } catch (const qxv::UserErrorException& e) {
            EXPECT_EQ(e.what(), c.error);
        }
        // Rejected rows must leave the app's message line as it was.
        EXPECT_EQ(env.app.clears() - clearsBefore, c.error.empty() ? 1 : 0) << c.name;  // acceptance clears the line
    }
    EXPECT_TRUE(env.logHas("Lockheed Martin Prepar3D v5 (5.5.1.2) connected"));
    EXPECT_TRUE(statusPanel().simConnected);
}

TEST_F(SimLayer, EmptySimulatorNameIsOnlyLogged)
{
    // An empty name neither throws nor marks the simulator connected. It only leaves a log line.
    dispatch(simstandin::makeOpen("", 5, 3, 0, 0));
    EXPECT_FALSE(statusPanel().simConnected);
    EXPECT_TRUE(env.logHas("! Simulator name empty?"));
}

TEST_F(SimLayer, ShortMessagesAreDroppedBeforeAnyFieldIsRead)
{
    struct Case {
        Bytes message;
        std::size_t keep;  // bytes kept of it
    } cases[] = {
        {simstandin::makeException(22, 7, 0), 20},
        {simstandin::makeOpen("KittyHawk", 5, 3, 0, 0), 200},
        {simstandin::makeEvent(205, 0), 20},
        {simstandin::makeObjectAddRemove(203, 150, 2), 24},
        {simstandin::makeFrame(204, 60.0f, 1.0f), 28},
        {dataMessage(REQUEST_USER_STATE, 1, DEF_USER_STATE, Bytes(96, 1)), 36},
    };
    for (auto& c : cases) {
        // Truncating alone would leave the original size in the first four bytes. Rewriting that
        // field to the kept length makes the handler meet a message whose declared size really is
        // too small for its fixed part.
        c.message.resize(c.keep);
        std::uint32_t size = static_cast<std::uint32_t>(c.keep);
        std::memcpy(c.message.data(), &size, 4);
        EXPECT_NO_THROW(dispatch(c.message));
    }
    EXPECT_FALSE(closingFlag);
    EXPECT_TRUE(replies().empty());
    EXPECT_EQ(frameCounter.load(), 0);
    // At least one truncated message is logged with its dwID and its 28 kept bytes rather than
    // read.
    EXPECT_TRUE(env.logHas("SimConnect message dwID 7 too short (28 bytes), dropped"));
    // A data reply too short for its block is logged and dropped by its handler.
    struct ShortData {
        std::uint32_t requestId, defineId;
        std::size_t bytes;
    } shortData[] = {
        {REQUEST_USER_STATE, DEF_USER_STATE, 95},
        {REQUEST_STATIC_ATTITUDE, DEF_STATIC_ATTITUDE, 15},
        {REQUEST_USER_ON_GROUND, DEF_ON_GROUND, 7},
        {REQUEST_USER_MODEL, DEF_ATC_MODEL, 0},  // not an empty model: no code 71
    };
    // The reply header takes 40 bytes, so each logged size is 40 plus the block bytes. For
    // example, the user-state block cut to 95 bytes, one short of the 96 used above, is logged as
    // 135 bytes.
    for (const ShortData& d : shortData) {
        EXPECT_NO_THROW(dispatch(dataMessage(d.requestId, 150, d.defineId, Bytes(d.bytes, 0x41))));
        EXPECT_TRUE(env.logHas(vr::format("===> SimConnect data reply {} too short ({} bytes), dropped", d.requestId,
                                          40 + d.bytes)))
            << d.requestId;
    }
    // The user object id keeps its value 2 because the short user-state reply never reached the
    // state handler, and no on-ground value arrived either.
    EXPECT_EQ(userObjectId.load(), 2u);
    EXPECT_FALSE(newSecondFlag);
    EXPECT_TRUE(replies().empty());
}

TEST_F(SimLayer, UnknownIdsAreLoggedAndIgnoredIdsIgnored)
{
    // dwID 10 is unknown and gets logged by number. The 12 in that message must not appear in the
    // log at all.
    dispatch(simstandin::makeMessage(10, 12));
    // An assigned-object-id message and a client-data message are dropped without any log line.
    dispatch(simstandin::makeAssignedObjectId(104, 150));
    dispatch(simstandin::makeClientData(64));
    EXPECT_TRUE(env.logHas("! Unknown Dispatch dwID 10"));
    EXPECT_FALSE(env.logHas("dwID 12"));
}

TEST_F(SimLayer, ExceptionTable)
{
    // Packet ids 41, 42 and 43. The entry with aircraft id 0 gets no reply when it fails, unlike
    // 41 with 0xABC123.
    keptCreations = {{41, 0xABC123, "AAL1"}, {42, 0, "STA*"}, {43, 0xDEF456, "DLH2"}};
    // Exception 22 is matched against the kept creations by packet id. A send id present in none
    // of them leaves the list untouched.
    dispatch(simstandin::makeException(22, 99, 0));  // matches nothing
    EXPECT_EQ(keptCreations.size(), 3u);
    dispatch(simstandin::makeException(22, 42, 0));  // aircraft id 0: erased, no reply
    EXPECT_EQ(keptCreations.size(), 2u);
    EXPECT_TRUE(replies().empty());
    dispatch(simstandin::makeException(22, 41, 0));
    ASSERT_EQ(keptCreations.size(), 1u);
    EXPECT_EQ(keptCreations[0].packetId, 43u);
    // The failure reply carries object id 0 and the aircraft id of the erased creation.
    EXPECT_EQ(replies(), (std::vector<SimReply>{{0, 0xABC123, 0, replyCreationFailed, 0.0, 0.0}}));

    // No user position is known yet, so this exception is neither logged nor raised.
    dispatch(simstandin::makeException(3, 1, 0));  // position unknown: nothing
    dispatch(simstandin::makeException(11, 1, 0));
    dispatch(simstandin::makeException(19, 1, 0));
    dispatch(simstandin::makeException(23, 1, 0));
    dispatch(simstandin::makeException(24, 1, 0));
    dispatch(simstandin::makeException(31, 1, 0));
    const std::string log = env.log();
    EXPECT_EQ(log.find("SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID"), std::string::npos);
    EXPECT_NE(log.find("SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE"), std::string::npos);
    EXPECT_NE(log.find("===> SimConnect exception: load flight plan failed"), std::string::npos);
    EXPECT_NE(log.find("SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE"), std::string::npos);
    EXPECT_NE(log.find("===> SIMCONNECT_EXCEPTION #31"), std::string::npos);
    // Exception 31 has no named text and is logged by number, while one exception in this group
    // also shows its message in the app as an error.
    EXPECT_EQ(env.app.messages().back(), (AppServicesFake::Message{"SimConnect: too many objects (max 1000)", true}));

    // Unrecognised ids are logged only with a known user position and no stop flag set.
    onUserAcState(userAt(50.0, 8.0), 1);
    // Each stop flag on its own suppresses the log line, and each is cleared again before the next
    // pass.
    for (std::atomic<bool>* flag : {&windowClosedFlag, &closingFlag}) {
        flag->store(true);
        dispatch(simstandin::makeException(3, 1, 0));
        flag->store(false);
    }
    EXPECT_FALSE(env.logHas("SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID"));
    dispatch(simstandin::makeException(3, 1, 0));
    EXPECT_TRUE(env.logHas("===> SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID"));

    try {
        // This exception throws a user error with code 95, and its text carries the message's
        // index, here 7.
        dispatch(simstandin::makeException(5, 1, 7));
        ADD_FAILURE() << "no exception";
    } catch (const qxv::UserErrorException& e) {
        EXPECT_STREQ(e.what(), "95: SimConnect Version Mismatch, dwIndex: 7");
    }
}

TEST_F(SimLayer, SystemEventsFirstClosingReasonWins)
{
    // EVENT_SIM with 1 sets the running flag both in the layer and on the status panel; 0 clears
    // it.
    dispatch(simstandin::makeEvent(EVENT_SIM, 1));
    EXPECT_TRUE(simRunning);
    EXPECT_TRUE(statusPanel().simRunning);
    dispatch(simstandin::makeEvent(EVENT_SIM, 0));
    EXPECT_FALSE(simRunning);
    dispatch(simstandin::makeEvent(EVENT_SIM, 1));
    // Quitting clears the running flag even right after a start event.
    dispatch(simstandin::makeQuit());
    EXPECT_FALSE(simRunning);

    // Loading a flight starts a closing with reason NewFlight and a restart delay of 30 seconds.
    dispatch(simstandin::makeEvent(EVENT_FLIGHT_LOADED, 0));
    EXPECT_TRUE(closingFlag);
    EXPECT_EQ(closingReason(), ClosingReason::NewFlight);
    EXPECT_EQ(restartDelaySeconds(), 30);
    // A simulator error arriving after that still sets simErrorFlag but keeps the first reason and
    // its 30-second delay.
    reportSimConnectError();
    // The position-changed and filename events only add log lines and change neither the reason
    // nor the delay.
    dispatch(simstandin::makeEvent(EVENT_POSITION_CHANGED, 0));
    dispatch(simstandin::makeFilename(EVENT_FLIGHT_LOADED, "x.fxml"));
    EXPECT_EQ(closingReason(), ClosingReason::NewFlight);
    EXPECT_EQ(restartDelaySeconds(), 30);
    EXPECT_TRUE(simErrorFlag);
    const std::string log = env.log();
    EXPECT_NE(log.find("SimConnect: flight loaded event"), std::string::npos);
    EXPECT_NE(log.find("===> User ac position changed"), std::string::npos);
    EXPECT_NE(log.find("===> SimConnect: New file event"), std::string::npos);
}

TEST_F(SimLayer, SimulatorErrorIsReasonFiveWithDelayNine)
{
    // With no earlier reason, a reported error becomes SimConnectError with a 9-second delay and
    // shows an error message in the app.
    reportSimConnectError();
    EXPECT_TRUE(simErrorFlag);
    EXPECT_EQ(closingReason(), ClosingReason::SimConnectError);
    EXPECT_EQ(restartDelaySeconds(), 9);
    EXPECT_EQ(env.app.messages().back(), (AppServicesFake::Message{"SimConnect request error", true}));
}

TEST_F(SimLayer, FrameRateIsSampledEveryThirtiethFrame)
{
    // Frames 1 through 29 are counted but not sampled, so frameRate stays 0.
    for (int i = 1; i <= 29; ++i) dispatch(simstandin::makeFrame(EVENT_FRAME, 20.0f + i, 1.0f));
    EXPECT_EQ(frameRate.load(), 0.0f);
    // The thirtieth frame stores its own rate, 61.5, and the counter drops back to 0 for the next
    // round of thirty.
    dispatch(simstandin::makeFrame(EVENT_FRAME, 61.5f, 1.0f));
    EXPECT_EQ(frameRate.load(), 61.5f);
    EXPECT_EQ(frameCounter.load(), 0);
    // Only the thirtieth frame's 44 is kept; the twenty-nine frames of 99 before it are never
    // stored.
    for (int i = 1; i <= 30; ++i) dispatch(simstandin::makeFrame(EVENT_FRAME, i == 30 ? 44.0f : 99.0f, 1.0f));
    EXPECT_EQ(frameRate.load(), 44.0f);
}

TEST_F(SimLayer, ObjectEvents)
{
    dispatch(simstandin::makeObjectAddRemove(EVENT_OBJECT_ADDED, 2, 2));    // at the user's id
    dispatch(simstandin::makeObjectAddRemove(EVENT_OBJECT_ADDED, 150, 4));  // a boat
    dispatch(simstandin::makeObjectAddRemove(EVENT_OBJECT_ADDED, 151, 2));
    // Of the three additions, only object 151 with type 2 is recorded. The one at id 2 and the one
    // with type 4 are skipped.
    EXPECT_EQ(addedObjectIds, std::vector<std::uint32_t>{151});
    dispatch(simstandin::makeObjectAddRemove(EVENT_OBJECT_REMOVED, 151, 2));
    dispatch(simstandin::makeObjectAddRemove(EVENT_OBJECT_REMOVED, 152, 3));
    // Removing a recorded object yields a removed reply. Removing 152, which has type 3 and was
    // never recorded, yields nothing.
    EXPECT_EQ(replies(), (std::vector<SimReply>{{151, 0, 0, replyRemoved, 0.0, 0.0}}));
}

TEST_F(SimLayer, ByTypeMatchingTable)
{
    // These creations are kept until an object reporting a matching ATC id shows up. UAL9 never
    // does and must remain afterwards.
    keptCreations = {{10, 0xA1B2C3, "AAL123"}, {11, 42, "DLH7*"}, {12, 0xA1B2C4, "UAL9"}};
    addedObjectIds = {200, 201, 202, 203};
    // 200: a live creation; 201: a static one; 202: another program's; 203: no ATC id.
    dispatch(byTypeMessage(200, groundInfo(12.0, 364.0, true, "AAL123")));
    dispatch(byTypeMessage(201, groundInfo(0.0, 364.0, true, "DLH7*")));
    dispatch(byTypeMessage(202, groundInfo(900.0, 364.0, false, "N12345")));
    dispatch(byTypeMessage(203, groundInfo(900.0, 364.0, false, "")));
    // Ground info for a recently added object takes it off the added list, whether it was matched
    // or not.
    EXPECT_TRUE(addedObjectIds.empty());
    ASSERT_EQ(keptCreations.size(), 1u);
    EXPECT_EQ(keptCreations[0].callsign, "UAL9");
    // The live creation's reply carries its aircraft id and altitude above ground (12). The static
    // one, whose callsign ends in "*", carries neither value.
    EXPECT_EQ(replies(), (std::vector<SimReply>{{200, 0xA1B2C3, 0, replyLiveCreated, 0.0, 12.0},
                                                {201, 42, 0, replyStaticCreated, 0.0, 0.0}}));
    // Each matched creation, live or static, queues three freeze events with value 1, in the order
    // lat/lon, altitude, attitude.
    EXPECT_EQ(events(), (std::vector<QueuedEvent>{{200, EVENT_FREEZE_LAT_LON, 1},
                                                  {200, EVENT_FREEZE_ALTITUDE, 1},
                                                  {200, EVENT_FREEZE_ATTITUDE, 1},
                                                  {201, EVENT_FREEZE_LAT_LON, 1},
                                                  {201, EVENT_FREEZE_ALTITUDE, 1},
                                                  {201, EVENT_FREEZE_ATTITUDE, 1}}));
    const std::string log = env.log();
    EXPECT_NE(log.find("just spawned, but not by VRMT_P3D, oid: 202, callsign 'N12345', altaboveGnd:900 ft, "
                       "onground:0, gnd_alt:364 ft"),
              std::string::npos);
    EXPECT_NE(log.find("oid: 203, callsign ''"), std::string::npos);

    // Known objects: ground info at 2500 ft or below, with an ATC id not ending in "*".
    dispatch(byTypeMessage(200, groundInfo(2500.0, 364.0, true, "AAL123")));
    // Half a foot above 2500 and not on ground: this report yields no reply.
    dispatch(byTypeMessage(200, groundInfo(2500.5, 364.0, false, "AAL123")));
    dispatch(byTypeMessage(201, groundInfo(0.0, 364.0, true, "DLH7*")));
    // Object 204 was never added, and its empty ATC id gives nothing to match, so it yields no
    // reply.
    dispatch(byTypeMessage(204, groundInfo(10.0, 364.0, true, "")));
    dispatch(byTypeMessage(1, groundInfo(10.0, 364.0, true, "USER")));  // the user aircraft
    auto bytes = byTypeMessage(205, groundInfo(10.0, 364.0, true, "X"));
    // 40 header bytes plus 55 block bytes, with the size field set to match, so the handler sees a
    // reply shorter than a ground-info block and skips it.
    bytes.resize(40 + 55);  // block incomplete
    std::uint32_t size = 95;
    std::memcpy(bytes.data(), &size, 4);
    dispatch(bytes);
    EXPECT_EQ(replies(), (std::vector<SimReply>{{200, 1, 0, replyGroundInfo, 364.0, 2500.0}}));
}

TEST_F(SimLayer, AtcIdIsBoundedByItsField)
{
    // The ATC id fills all 32 bytes of its field with no terminating zero. The match must stop at
    // the field's end and still pair it with this 32-character callsign.
    keptCreations = {{10, 0xA1B2C3, std::string(32, 'A')}};
    addedObjectIds = {200};
    GroundInfoBlock g = groundInfo(5.0, 0.0, true, std::string(32, 'A'));  // no zero in the field
    dispatch(byTypeMessage(200, g));
    EXPECT_EQ(replies().size(), 1u);
}

TEST_F(SimLayer, StaticAttitudeReply)
{
    // The attitude reply goes out under the requesting object id with the block's two values in
    // the last two places, and no aircraft id.
    dispatch(dataMessage(REQUEST_STATIC_ATTITUDE, 150, DEF_STATIC_ATTITUDE, blockBytes(StaticAttitudeBlock{6.5, -0.02})));
    EXPECT_EQ(replies(), (std::vector<SimReply>{{150, 0, 0, replyStaticAttitude, 6.5, -0.02}}));
}

TEST_F(SimLayer, CreationsThatDoNotFitAreRefusedNotFatal)
{
    AcCreation c{{}, "AAL1234567X", "Title", 0xABCDEF};
    // An 11-character callsign is accepted; the next line's 12 characters are refused.
    EXPECT_TRUE(queueAcCreation(c));
    c.callsign = "AAL12345678X";  // 12 characters
    EXPECT_FALSE(queueAcCreation(c));
    c.callsign = "AAL1";
    // A 256-character livery title is refused, while 255 characters fit.
    c.liveryTitle = std::string(256, 't');
    EXPECT_FALSE(queueAcCreation(c));
    c.liveryTitle = std::string(255, 't');
    EXPECT_TRUE(queueAcCreation(c));
    {
        std::lock_guard lock(simQueueMutex);
        EXPECT_EQ(creationQueue.size(), 2u);
    }
    EXPECT_FALSE(closingFlag);
    EXPECT_FALSE(simErrorFlag);
    // A refusal is only logged, with the aircraft id in decimal (0xABCDEF is 11259375), and
    // neither ends the run nor sets an error.
    EXPECT_TRUE(env.logHas("===> Creation refused, tail or title too long: hexid:11259375"));
}

TEST_F(SimLayer, LightsAndEventsKeepTheirOrder)
{
    // The seven values map in order to nav, beacon, landing, taxi, strobe, logo and cabin events.
    // The cabin call after it queues a second cabin event.
    setAcLights(150, {1, 2, 3, 4, 5, 6, 7});
    setCabinLights(150, 0);
    {
        std::lock_guard lock(simQueueMutex);
        // The Locked variant expects its caller to hold simQueueMutex already, which this scope
        // does.
        queueClientEventLocked({150, EVENT_THROTTLE_SET, 4914});
    }
    EXPECT_EQ(events(), (std::vector<QueuedEvent>{{150, EVENT_NAV_LIGHTS, 1},
                                                  {150, EVENT_BEACON_LIGHTS, 2},
                                                  {150, EVENT_LANDING_LIGHTS, 3},
                                                  {150, EVENT_TAXI_LIGHTS, 4},
                                                  {150, EVENT_STROBES, 5},
                                                  {150, EVENT_LOGO_LIGHTS, 6},
                                                  {150, EVENT_CABIN_LIGHTS, 7},
                                                  {150, EVENT_CABIN_LIGHTS, 0},
                                                  {150, EVENT_THROTTLE_SET, 4914}}));
}

TEST_F(SimLayer, SimulatorErrorEmptiesTheQueuesOnTheNextFrame)
{
    // A position is handed over and an event, a creation and a removal are queued, so every queue
    // the error must empty has something in it.
    positionQueue.write().push_back({AcPositionBlock{}, 150});
    handOverPositions();
    queueClientEvent({150, EVENT_THROTTLE_SET, 0});
    ASSERT_TRUE(queueAcCreation({{}, "AAL1", "T", 0xABCDEF}));
    queueAcRemoval(150);
    simErrorFlag = true;
    // With simErrorFlag set, the flush sends nothing. It empties every queue and the kept
    // creations list as well.
    flushSimQueues();
    std::lock_guard lock(simQueueMutex);
    EXPECT_TRUE(positionQueue.sendLocked().empty());
    EXPECT_TRUE(eventQueue.empty());
    EXPECT_TRUE(creationQueue.empty());
    EXPECT_TRUE(removalQueue.empty());
    EXPECT_TRUE(keptCreations.empty());
}

TEST_F(SimLayer, PositionHandOverSwapsBuffers)
{
    positionQueue.write().push_back({blockAt(1.0), 150});
    // The hand-over moves the written positions into the send buffer and leaves the write side
    // empty.
    handOverPositions();
    EXPECT_TRUE(positionQueue.write().empty());
    // A position written after the hand-over stays on the write side, so the send buffer still
    // holds only object 150.
    positionQueue.write().push_back({blockAt(2.0), 151});
    std::lock_guard lock(simQueueMutex);
    ASSERT_EQ(positionQueue.sendLocked().size(), 1u);
    EXPECT_EQ(positionQueue.sendLocked()[0].objectId, 150u);
}

// --- user aircraft ---

TEST(UserAircraftMath, TeleportBoundaries)
{
    const LatLon a{50.0, 8.0};
    // A point 10 nm away is not a teleport, while 10.01 nm is, so the limit lies between the two.
    const LatLon at10 = destinationPoint(a, 1.0, 10.0 * geo::feetPerNm);
    const LatLon at1001 = destinationPoint(a, 1.0, 10.01 * geo::feetPerNm);
    EXPECT_FALSE(isTeleport(a, at10));
    EXPECT_TRUE(isTeleport(a, at1001));
    // A start at exactly (0, 0) does not count as a teleport, however far the new point is.
    EXPECT_FALSE(isTeleport({0.0, 0.0}, a));
    // An end point within 0.00005 of (0, 0) is not a teleport either.
    EXPECT_FALSE(isTeleport(a, {0.0, 0.00005}));
    // From (0, 0.0002) to (0, 1), about 60 nm along the equator, the jump does count, so the start
    // is close to zero but not treated as zero.
    EXPECT_TRUE(isTeleport({0.0, 0.0002}, {0.0, 1.0}));
}

TEST(UserAircraftMath, EpochOfTheSimulatorDay)
{
    struct Case {
        std::int64_t year, day, seconds, epoch;
    } cases[] = {
        {1970, 1, 0, 0},
        {1970, 1, 86399, 86399},
        {2000, 61, 0, 951868800},         // 2000-03-01 (leap year)
        {2024, 366, 3600, 1735606800},   // 2024-12-31 01:00
        {2100, 60, 0, 4107542400},        // 2100-03-01 (no leap year)
    };
    // The day of the year counts from 1, so day 1 at second 86399 is epoch 86399. Day 61 of 2000
    // lands on 1 March only because 2000 has a 29 February.
    for (const Case& c : cases) EXPECT_EQ(simEpochSeconds(c.year, c.day, c.seconds), c.epoch) << c.year;
}

TEST_F(SimLayer, UserStateReply)
{
    UserAcState s{};
    s.latitude = 50.03;
    s.longitude = 8.57;
    // A negative altitude is stored as 0, as the check below shows.
    s.altitude = -12.0;
    s.zuluYear = 2024;
    s.zuluDayOfYear = 366;
    s.zuluTime = 3600;
    dispatch(dataMessage(REQUEST_USER_STATE, 1, DEF_USER_STATE, blockBytes(s)));
    const UserAcState got = userAcSnapshot();
    EXPECT_EQ(got.latitude, 50.03);
    EXPECT_EQ(got.altitude, 0.0);
    EXPECT_EQ(userObjectId.load(), 1u);
    // Year 2024, day 366, 3600 seconds gives 1735606800, the same row as in the epoch table.
    EXPECT_EQ(simUtcEpoch.load(), 1735606800);
    EXPECT_FALSE(closingFlag);

    // 0.2 degrees of latitude is 12 nm, above the 10 nm limit, so the second reply ends the run as
    // a NewFlight with a 30-second delay.
    s.latitude += 0.2;  // 12 nm north
    dispatch(dataMessage(REQUEST_USER_STATE, 1, DEF_USER_STATE, blockBytes(s)));
    EXPECT_EQ(closingReason(), ClosingReason::NewFlight);
    EXPECT_EQ(restartDelaySeconds(), 30);
    EXPECT_TRUE(env.logHas("Teleport"));

    // The previous position survives the reset before a restart.
    resetUserAircraft();
    EXPECT_EQ(lastUserPosition(), (LatLon{s.latitude, s.longitude}));
}

TEST_F(SimLayer, OnGroundBeforeAndAfterAKnownPosition)
{
    // An on-ground reply before any user position is known only sets newSecondFlag. The on-ground
    // state stays unknown and false.
    dispatch(dataMessage(REQUEST_USER_ON_GROUND, 1, DEF_ON_GROUND, blockBytes(std::int64_t{1})));
    EXPECT_TRUE(newSecondFlag);
    EXPECT_FALSE(userOnGroundKnown);
    EXPECT_FALSE(userOnGround);
    onUserAcState(userAt(50.0, 8.0), 1);
    // 0x100000001 has 1 in its low 32 bits, so the user counts as on ground, while 0x100000000
    // below has 0 there.
    dispatch(dataMessage(REQUEST_USER_ON_GROUND, 1, DEF_ON_GROUND, blockBytes(std::int64_t{0x100000001})));
    EXPECT_TRUE(userOnGroundKnown);
    EXPECT_TRUE(userOnGround);
    dispatch(dataMessage(REQUEST_USER_ON_GROUND, 1, DEF_ON_GROUND, blockBytes(std::int64_t{0x100000000})));
    EXPECT_FALSE(userOnGround);  // only the low 32 bits count
}

TEST_F(SimLayer, TitleIsCutAt48)
{
    const std::string title60 = "Lockheed Martin Boeing 737-800 Stand-in Livery With Long Name";
    ASSERT_GE(title60.size(), 60u);
    onUserAcTitle(title60);
    // The title is stored and shown on the status panel cut to its first 48 characters.
    EXPECT_EQ(userAcTitle(), title60.substr(0, 48));
    EXPECT_EQ(statusPanel().userAcTitle.get(), title60.substr(0, 48));
    // An empty title is logged and otherwise ignored, so the previous title stays.
    onUserAcTitle("");
    EXPECT_EQ(userAcTitle(), title60.substr(0, 48));
    EXPECT_TRUE(env.logHas("! Title of your aircraft is empty?"));
    EXPECT_TRUE(env.logHas("          SimConnect: User aircraft title: " + title60.substr(0, 48)));
}

TEST_F(SimLayer, ModelTable)
{
    // Only B738 and A320 have categories. A model found by its half span but missing here, or not
    // found at all, reports "Light".
    env.liveries.halfSpans = {{"B738", 0.0097}, {"E190", 0.0077}, {"A320", 0.0097}};
    env.liveries.categories = {{"B738", AcCategory::Large}, {"A320", AcCategory::Large}};
    // A model without a known half span takes this largest value instead, and the app shows the
    // unknown-span message.
    env.liveries.largestHalfSpan = 0.0215;
    const std::string unknownSpan = "User aircraft wing span unknown, max is taken instead, please report in my Forum!";
    struct Case {
        std::string title;
        std::string model;
        double span;
        bool known;
        std::string report;
        bool unknownMessage;
    } cases[] = {
        {"Boeing", "B738", 0.0097, true,
         "SimConnect: User aircraft model: B738, half wing span: 18.0 meter, category: Large", false},
        {"Boeing", "Boeing737", 0.0215, false, "SimConnect: User aircraft model: Boeing737, category: Light", true},
        {"Aerosoft A320 Lufthansa", "AIRBUS320", 0.0097, true,
         "SimConnect: User aircraft model deduced from title: A320, half wing span: 18.0 meter, category: Large",
         false},
        {"Aerosoft A321", "AIRBUS321", 0.0215, false,
         "SimConnect: User aircraft model deduced from title: A321, category: Light", true},
        {"Aerosoft", "AIRBUS319", 0.0215, false, "SimConnect: User aircraft model: AIRBUS319, category: Light", true},
        {"Camera", "camerapod01", 0.0077, true, "SimConnect: User aircraft model: camerapod01", false},
    };
    for (const Case& c : cases) {
        // Clears the user aircraft between rows so each title and model pair is judged alone.
        resetUserAircraftForTest();
        const std::size_t messagesBefore = env.app.messages().size();
        onUserAcTitle(c.title);
        onUserAcModel(c.model);
        // The camera-pod row expects half span 0.0077, counts as known and shows no message,
        // though its model is in neither table and its report names no span or category.
        EXPECT_EQ(userHalfWingspan(), c.span) << c.model;
        EXPECT_EQ(statusPanel().userAircraftKnown.load(), c.known) << c.model;
        EXPECT_TRUE(env.logHas("          " + c.report + "\n")) << c.report;
        const auto messages = env.app.messages();
        // Only a message added during this row counts, compared to the exact unknown-span text.
        const bool shown = messages.size() > messagesBefore && messages.back().text == unknownSpan;
        EXPECT_EQ(shown, c.unknownMessage) << c.model;
    }
    try {
        // An empty model throws a user error with code 71 instead of being looked up.
        onUserAcModel("");
        ADD_FAILURE();
    } catch (const qxv::UserErrorException& e) {
        EXPECT_STREQ(e.what(), "71: atc_model= in [General] section of your aircraft.cfg is empty or missing");
    }
}

// A liveries subsystem whose lookups fail.
class ThrowingLiveries : public LiveryServicesFake {
public:
    double halfWingspan(const std::string&) override { throw std::runtime_error("no database"); }
};

TEST_F(SimLayer, ModelFailureIsCode73)
{
    // While this object exists, asking for the model's half span raises an exception. The test
    // expects onUserAcModel to turn that into user error code 73.
    ThrowingLiveries liveries;
    try {
        onUserAcModel("B738");
        ADD_FAILURE();
    } catch (const qxv::UserErrorException& e) {
        EXPECT_STREQ(e.what(), "73: It looks like you have not selected an aircraft as user vehicle");
    }
}

TEST_F(SimLayer, FlightLoadedReservesTheStandOnlyWhenStill)
{
    env.airports.park.code = "EDDF";
    // The first function names the stand at the user's position, the second the park list's head
    // (airport and stand). Both are read when a flight loads.
    setUserAcNeighbours({[](const LatLon&) { return std::string("EDDF V155"); },
                         [] { return std::optional<ParkListHead>(ParkListHead{"EDDF", "EDDF A12"}); }});
    onUserAcState(userAt(50.03, 8.57), 1);
    onUserOnGround(1);
    struct Case {
        double handedSpeed;
        bool changes;
    } cases[] = {{3.0, false}, {2.0, true}};
    // A ground speed of 3 leaves the stand alone, while 2 reserves "EDDF V155" and adds the park
    // airport once.
    for (const Case& c : cases) {
        env.airports.calls.clear();
        {
            std::lock_guard lock(simQueueMutex);
            // The speed is written into the shared state under simQueueMutex and reaches the
            // flight-loaded check only after the hand-over on the next line.
            userAcStateLocked().groundVelocity = c.handedSpeed;
        }
        requestUserAcPosition();  // hands the state over (the request itself fails: no connection)
        onFlightLoaded();
        EXPECT_EQ(env.airports.calls.count("reservedStand EDDF V155"), c.changes ? 1u : 0u) << c.handedSpeed;
        EXPECT_EQ(env.airports.calls.count("addMyParkAirport"), c.changes ? 1u : 0u);
    }
    // The stand reserved in the second row is kept and also shown on the status panel.
    EXPECT_EQ(userStandAirport(), "EDDF V155");
    EXPECT_EQ(statusPanel().standText.get(), "EDDF V155");
}

TEST_F(SimLayer, FlightLoadedChangesNothingAtAnotherAirportOrTheSameStand)
{
    env.airports.park.code = "EDDM";
    std::string reserved = "EDDF A12";
    setUserAcNeighbours({[](const LatLon&) { return std::string("EDDF A12"); },
                         [&] { return std::optional<ParkListHead>(ParkListHead{"EDDF", reserved}); }});
    onUserAcState(userAt(50.03, 8.57), 1);
    onUserOnGround(1);
    // The park airport is EDDM while the list's head is at EDDF, so nothing is reserved.
    onFlightLoaded();  // another park airport
    env.airports.park.code = "EDDF";
    // The stand at the user's position equals the reserved head, "EDDF A12", so nothing changes
    // here either.
    onFlightLoaded();  // the stand is reserved already
    EXPECT_TRUE(env.airports.calls.get().empty());
}

}  // namespace

// --- the flush and the requests, against the recording SimConnect calls ---

#include "simlink/sim_api_fake.h"

namespace {

// Adds the recording simulator API. It stores each call as a text line, and failNext makes the
// next matching call return the given result.
class SimFlush : public SimLayer {
protected:
    SimApiFake api;
};

TEST_F(SimFlush, FlapsAreWrappedInReleasesUnlessTheirTransmissionFails)
{
    queueClientEvent({150, EVENT_FLAPS_SET, 3072});
    queueClientEvent({150, EVENT_FLAPS_SET, 10240});
    queueClientEvent({150, EVENT_THROTTLE_SET, 0});
    // Only the second flaps event fails, which shows what happens to a failed transmission's
    // trailing release.
    api.failNext("event 150 218 10240", scFail);
    flushSimQueues();
    // Each flaps event is preceded and followed by a release on object 150. The failed one gets no
    // trailing release. The throttle event, code 223, is sent bare.
    EXPECT_EQ(api.calls.get(), (std::vector<std::string>{"release 150 103", "event 150 218 3072", "release 150 103",
                                                         "release 150 103", "event 150 218 10240",
                                                         "event 150 223 0"}));
    // The failure appears in the app as an error message but does not end the run.
    EXPECT_EQ(env.app.messages().back(), (AppServicesFake::Message{"SimConnect TransmitClientEvent: 218 fails", true}));
    EXPECT_FALSE(closingFlag);
    EXPECT_TRUE(events().empty());
}

TEST_F(SimFlush, OrderOfOneFrameAndIdsAtOrBelowTheUser)
{
    // Ids 0 and 2 never reach the simulator, so only object 150's position goes out.
    positionQueue.write().push_back({blockAt(1.0), 0});
    positionQueue.write().push_back({blockAt(1.0), 150});
    positionQueue.write().push_back({blockAt(1.0), 2});
    handOverPositions();
    queueAcRemoval(151);
    ASSERT_TRUE(queueAcCreation({{}, "AAL1", "Title", 0xABCDEF}));
    queueClientEvent({150, EVENT_NAV_LIGHTS, 1});
    // A removal of id 1 is only logged, never called.
    queueAcRemoval(1);
    flushSimQueues();
    // Within one flush, positions go first, then events, creations and removals, regardless of the
    // order they were queued in.
    EXPECT_EQ(api.calls.get(), (std::vector<std::string>{"set 402 150 64", "event 150 208 1", "create Title AAL1 104",
                                                         "remove 151 105"}));
    EXPECT_TRUE(env.logHas("===> SimConnect call to remove ac with objectid 1"));
    // A second flush finds every queue empty and makes no call.
    flushSimQueues();  // everything was sent once
    EXPECT_EQ(api.calls.get().size(), 4u);
}

// A tick that finds the flush holding the queues does not wait for it (the
// simulator keeps the previous positions for now), but the frame the engine
// took carries that tick's positions: its flush hands them over first. A tick
// that hands over after it replaces them.
TEST_F(SimFlush, PositionsATickHeldAsideGoWithTheFrameTheEngineTook)
{
    frameRate = 30.0f;
    // Each tick's hand-over while another thread holds the queues.
    const auto handOverWhileBusy = [] {
        std::promise<void> locked, done;
        std::thread holder([&locked, &done] {
            std::lock_guard lock(simQueueMutex);
            locked.set_value();
            done.get_future().wait();
        });
        locked.get_future().wait();
        // Without the lock, the written positions are held aside rather than moved into the send
        // buffer, yet the write side is still emptied.
        handOverPositions();
        done.set_value();
        holder.join();
    };
    positionQueue.write().push_back({blockAt(1.0), 150});
    handOverPositions();
    flushSimQueues();
    ASSERT_EQ(api.calls.get(), std::vector<std::string>{"set 402 150 64"});

    positionQueue.write().push_back({blockAt(2.0), 151});
    handOverWhileBusy();
    EXPECT_TRUE(positionQueue.write().empty());
    // Held positions alone do not count as work for the flush.
    EXPECT_FALSE(simQueuesHoldWork());  // nothing for a frame the simulator link serves yet
    // A non-null handle is set only while the taken frame is served and cleared again right after.
    simHandle = reinterpret_cast<HANDLE>(1);
    // The frame first hands over the held positions, so object 151 goes out.
    serveTakenFrame();
    simHandle = nullptr;
    EXPECT_EQ(api.calls.get(), (std::vector<std::string>{"set 402 150 64", "set 402 151 64"}));

    // Held aside, then the next tick's hand-over: only the newer positions go.
    positionQueue.write().push_back({blockAt(3.0), 152});
    handOverWhileBusy();
    positionQueue.write().push_back({blockAt(4.0), 153});
    // This hand-over gets the lock and fills the send buffer with 153.
    handOverPositions();
    // The later positions win: 152, held aside earlier, is not sent.
    handOverHeldPositions();
    flushSimQueues();
    EXPECT_EQ(api.calls.get(),
              (std::vector<std::string>{"set 402 150 64", "set 402 151 64", "set 402 153 64"}));
    // Restores the frame rate this test set, since it is shared state.
    frameRate = 0.0f;
}

// A NaN or an infinity in any number of a position or a creation never goes
// to the simulator: that block is left out, the rest of the frame goes, and
// the log says it once.
TEST_F(SimFlush, NothingNotFiniteIsSent)
{
    // Clears the fault counter so the count checked below belongs to this test alone.
    faultLines().clear();
    const double nan = std::nan(""), inf = HUGE_VAL;
    const std::vector<std::function<void(AcPositionBlock&)>> spoil = {
        [&](AcPositionBlock& b) { b.latitude = nan; },  [&](AcPositionBlock& b) { b.longitude = -inf; },
        [&](AcPositionBlock& b) { b.pitch = nan; },     [&](AcPositionBlock& b) { b.bank = inf; },
        [&](AcPositionBlock& b) { b.heading = nan; },   [&](AcPositionBlock& b) { b.altitude = inf; },
        [&](AcPositionBlock& b) { b.verticalSpeed = nan; }, [&](AcPositionBlock& b) { b.trueAirspeed = -inf; },
    };
    // Each of the eight blocks has a different field spoiled and its own object id, from 200 to
    // 207.
    for (std::size_t n = 0; n < spoil.size(); ++n) {
        AcPositionBlock b = blockAt(1.0);
        spoil[n](b);
        positionQueue.write().push_back({b, static_cast<std::uint32_t>(200 + n)});
    }
    positionQueue.write().push_back({blockAt(1.0), 150});
    handOverPositions();
    AcCreation bad{{}, "AAL1", "Title", 0xABCDEF};
    // A creation with a non-finite initial altitude is still accepted into the queue. The check
    // happens at the flush.
    bad.initPosition.Altitude = inf;
    ASSERT_TRUE(queueAcCreation(bad));
    ASSERT_TRUE(queueAcCreation({{}, "DLH2", "Title", 0x3C6444}));
    flushSimQueues();
    EXPECT_EQ(api.calls.get(), (std::vector<std::string>{"set 402 150 64", "create Title DLH2 104"}));
    // Eight bad positions plus one bad creation make 9 fault lines, and the log names object 200
    // as the first.
    EXPECT_EQ(faultLines().count("simulator: values not finite, not sent"), spoil.size() + 1);
    EXPECT_TRUE(env.logHas("===> Not sent to the simulator: a position of object 200 holds a value that is not finite"));
    EXPECT_FALSE(closingFlag);
}

TEST_F(SimFlush, KeptCreationCarriesItsPacketId)
{
    ASSERT_TRUE(queueAcCreation({{}, "AAL1", "Title", 0xABCDEF}));
    ASSERT_TRUE(queueAcCreation({{}, "DLH2", "Title", 0x3C6444}));
    flushSimQueues();
    ASSERT_EQ(keptCreations.size(), 2u);
    // Each kept creation records the packet id of its own create call, so the second entry holds
    // the last id the API returned.
    EXPECT_EQ(keptCreations[1].packetId, api.lastPacketId());
    EXPECT_EQ(keptCreations[1].callsign, "DLH2");
    // An exception 22 carrying that packet id fails the DLH2 creation and replies with its
    // aircraft id 0x3C6444.
    dispatch(simstandin::makeException(22, api.lastPacketId(), 1));
    EXPECT_EQ(replies(), (std::vector<SimReply>{{0, 0x3C6444, 0, replyCreationFailed, 0.0, 0.0}}));
}

TEST_F(SimFlush, AFailingCreationOrRemoval)
{
    struct Case {
        std::string failing;
        HRESULT result;
        bool endsTheRun;
    } cases[] = {
        {"create Title AAL1 104", scTextTooLong, false},  // this aircraft's fault only
        {"create Title AAL1 104", scFail, true},
        {"remove 151 105", scFail, true},
    };
    for (const Case& c : cases) {
        // Clears the closing state and the error flag left by the previous row, since each row
        // checks whether this flush ends the run.
        resetRunState();
        simErrorFlag = false;
        api.calls.clear();
        // A too-long-text result on the creation fails only that aircraft, while a general failure
        // of a creation or a removal ends the run with SimConnectError and a 9-second delay.
        api.failNext(c.failing, c.result);
        ASSERT_TRUE(queueAcCreation({{}, "AAL1", "Title", 0xABCDEF}));
        queueAcRemoval(151);
        queueAcRemoval(152);
        flushSimQueues();
        EXPECT_EQ(closingFlag.load(), c.endsTheRun) << c.failing;
        EXPECT_EQ(simErrorFlag.load(), c.endsTheRun);
        if (c.endsTheRun) {
            EXPECT_EQ(closingReason(), ClosingReason::SimConnectError);
            EXPECT_EQ(restartDelaySeconds(), 9);
        }
        EXPECT_EQ(api.calls.count("remove 152 105"), 1u);  // the rest of the frame still goes out
    }
    EXPECT_EQ(keptCreations.size(), 1u);  // only the creation that went out
    const std::string log = env.log();
    EXPECT_NE(log.find("===> ! Simcon call to create ac in sim failed, hexid:11259375, liv: 'Title', callsign: AAL1)"),
              std::string::npos);
    EXPECT_NE(log.find("!SimConnect call to remove AI ac from sim failed, id 151?"), std::string::npos);
}

TEST_F(SimFlush, UserAircraftRequests)
{
    onUserAcState(userAt(47.46, 8.55), 1);
    // The request returns the state held by the layer, latitude 47.46, and makes a request call as
    // well.
    EXPECT_EQ(requestUserAcPosition().latitude, 47.46);
    requestUserAcTitleModel();
    EXPECT_EQ(api.calls.get(), (std::vector<std::string>{"request 109 403 0 1", "request 106 407 0 1",
                                                         "request 107 408 0 1"}));
    api.calls.clear();
    // Failing the model request logs it, sets simErrorFlag and starts a closing with
    // SimConnectError.
    api.failNext("request 107 408 0 1", scFail);
    requestUserAcTitleModel();
    EXPECT_TRUE(env.logHas("===> SimConnect reques user ac model fails"));
    EXPECT_TRUE(simErrorFlag);
    EXPECT_EQ(closingReason(), ClosingReason::SimConnectError);
    api.calls.clear();
    // Once the error flag is set, no further request call is made, but the stored state is still
    // returned.
    EXPECT_EQ(requestUserAcPosition().longitude, 8.55);  // no request after an error, still the state
    EXPECT_TRUE(api.calls.get().empty());
}

}  // namespace
