// The simulator stand-in itself, driven through the client library: what it
// answers, what it keeps in its world, and its triggers.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <optional>
#include <set>
#include <thread>

#include "platform/clock.h"
#include "platform/thread_affinity.h"
#include "platform/thread_name.h"
#include "simstandin/stall_probe.h"

#include "simlink/sim_definitions.h"
#include "simlink/support/sim_fixture.h"

namespace {

using simtest::Bytes;

SIMCONNECT_DATA_INITPOSITION at(double lat, double lon, double alt, bool onGround)
{
    return {lat, lon, alt, 0.0, 0.0, 90.0, onGround ? 1u : 0u, 0};
}

class StandIn : public simtest::SimFixture {
protected:
    void start(simstandin::StandInOptions o = {})
    {
        startServer(std::move(o));
        h_ = openClient();
        ASSERT_NE(h_, nullptr);
        setupSimDefinitions(h_);
        ASSERT_TRUE(server_->waitForPackets(74));
        received_.clear();
    }
    void TearDown() override
    {
        if (h_) SimConnect_Close(h_);
        SimFixture::TearDown();
    }
    // Waits for n more messages and returns them.
    std::vector<Bytes> next(std::size_t n)
    {
        const std::size_t from = received_.size();
        EXPECT_TRUE(dispatchUntil(h_, from + n));
        return std::vector<Bytes>(received_.begin() + static_cast<std::ptrdiff_t>(from), received_.end());
    }
    static std::uint32_t u32(const Bytes& b, std::size_t at) { return sc::getU32(b.data() + at); }
    HANDLE h_ = nullptr;
};

TEST_F(StandIn, OpenAnswerCarriesTheConfiguredSimulator)
{
    startServer();
    ASSERT_NE(h_ = openClient(), nullptr);
    const auto open = scReadMessage<SIMCONNECT_RECV_OPEN>(reinterpret_cast<SIMCONNECT_RECV*>(received_.at(0).data()),
                                                          static_cast<DWORD>(received_[0].size()));
    EXPECT_EQ(open.dwSize, 308u);
    EXPECT_STREQ(open.szApplicationName, "Lockheed Martin\xAE Prepar3D\xAE v5");
    EXPECT_EQ(open.dwApplicationVersionMajor, 5u);
    EXPECT_EQ(open.dwApplicationVersionMinor, 3u);
    SimConnect_Close(h_);
    h_ = nullptr;
    ASSERT_TRUE(server_->waitForDisconnect());
    server_->configure([](auto& o) {
        o.simName = "Lockheed Martin Prepar3D v6";
        o.simVersion = {6, 0, 34, 0};
    });
    received_.clear();
    ASSERT_NE(h_ = openClient(), nullptr);
    EXPECT_EQ(sc::getText(received_.at(0).data() + 12, 256), "Lockheed Martin Prepar3D v6");
    EXPECT_EQ(u32(received_[0], 268), 6u);
}

TEST_F(StandIn, UserAircraftRequestsAreAnsweredByDefinition)
{
    start();
    auto user = server_->user();
    user.title = "Stand-in Airbus A320 Lufthansa";  // 30 characters: 31 with the zero, padded to 32
    user.atcModel = "A320";
    user.state.latitude = 50.0;
    server_->setUser(user);
    SimConnect_RequestDataOnSimObject(h_, 106, 407, 0, SIMCONNECT_PERIOD_ONCE);
    SimConnect_RequestDataOnSimObject(h_, 107, 408, 0, SIMCONNECT_PERIOD_ONCE);
    SimConnect_RequestDataOnSimObject(h_, 109, 403, 0, SIMCONNECT_PERIOD_ONCE);
    SimConnect_RequestDataOnSimObject(h_, 108, 409, 0, SIMCONNECT_PERIOD_SECOND);
    const auto got = next(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].size(), 40u + 32u);
    EXPECT_EQ(u32(got[0], 12), 106u);
    EXPECT_EQ(u32(got[0], 16), 1u);  // the user's object id
    EXPECT_EQ(sc::getText(got[0].data() + 40, 32), user.title);
    EXPECT_EQ(got[1].size(), 72u);
    EXPECT_EQ(sc::getText(got[1].data() + 40, 32), "A320");
    EXPECT_EQ(got[2].size(), 136u);
    EXPECT_EQ(u32(got[2], 36), 12u);  // datums of definition 403
    EXPECT_EQ(sc::getF64(got[2].data() + 40), 50.0);

    // Period SECOND: one answer per stand-in second, until NEVER. The three
    // answers may come before the stand-in read the fourth request: wait for it.
    ASSERT_TRUE(server_->waitForPackets(74 + 4));
    ASSERT_TRUE(server_->tickSecond());
    ASSERT_TRUE(server_->tickSecond());
    const auto seconds = next(2);
    ASSERT_EQ(seconds.size(), 2u);
    EXPECT_EQ(u32(seconds[1], 12), 108u);
    EXPECT_EQ(sc::getU64(seconds[1].data() + 40), 1u);  // on the ground
    SimConnect_RequestDataOnSimObject(h_, 108, 409, 0, SIMCONNECT_PERIOD_NEVER);
    ASSERT_TRUE(server_->waitForPackets(74 + 5));
    EXPECT_TRUE(server_->tickSecond());
    ASSERT_TRUE(server_->sendQuit());
    EXPECT_EQ(u32(next(1).at(0), 8), 3u);  // no further 108 came before the quit
}

TEST_F(StandIn, ConversationOfOneAiAircraft)
{
    simstandin::StandInOptions o;
    o.sendAssignedObjectId = true;
    start(o);
    const auto user = server_->user();
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(h_, "Airbus A320 Lufthansa", "DLH4AB",
                                                at(user.state.latitude + 0.05, user.state.longitude, 1416, true), 104),
              scOk);
    auto got = next(2);
    EXPECT_EQ(u32(got[0], 8), 12u);  // assigned object id
    EXPECT_EQ(u32(got[0], 16), 100u);
    EXPECT_EQ(u32(got[1], 8), 5u);  // object added, with the client's event id
    EXPECT_EQ(u32(got[1], 16), 202u);
    EXPECT_EQ(u32(got[1], 20), 100u);
    EXPECT_EQ(u32(got[1], 24), 2u);

    // By type within 10 km: the user and the new aircraft with its tail as ATC id.
    server_->addForeignAircraft(300, "FAR1", 0, 0, true);  // 0.01 deg north: inside too
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(h_, 101, 404, 10000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT), scOk);
    got = next(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(u32(got[0], 8), 9u);
    EXPECT_EQ(u32(got[1], 16), 100u);
    EXPECT_EQ(u32(got[1], 32), 3u);  // out of
    EXPECT_EQ(sc::getText(got[1].data() + 40 + 24, 32), "DLH4AB");
    EXPECT_EQ(sc::getText(got[2].data() + 40 + 24, 32), "FAR1");
    // A radius of 2 km leaves the new aircraft (5.6 km away) out, not the foreign one (1.1 km).
    SimConnect_RequestDataOnSimObjectType(h_, 101, 404, 2000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    got = next(2);
    EXPECT_EQ(u32(got[0], 16), 1u);
    EXPECT_EQ(u32(got[1], 16), 300u);

    SimConnect_AIReleaseControl(h_, 100, 103);
    SimConnect_MapClientEventToSimEvent(h_, 9215, "FREEZE_LATITUDE_LONGITUDE_SET");
    SimConnect_TransmitClientEvent(h_, 100, 215, 1, 301, 0);
    SimConnect_RequestDataOnSimObject(h_, 102, 405, 100, SIMCONNECT_PERIOD_ONCE);
    got = next(1);
    EXPECT_EQ(got[0].size(), 56u);
    EXPECT_EQ(sc::getF64(got[0].data() + 40), 6.5);
    const AcPositionBlock pos{50.1, 8.6, 0.0, 0.0, 1.5, 3000.0, 10.0, 150.0};
    SimConnect_SetDataOnSimObject(h_, 402, 100, 0, 0, sizeof pos, &pos);
    SimConnect_AISetAircraftFlightPlan(h_, 100, "C:\\VRMT\\orig_dest\\100.pln", 110);
    ASSERT_TRUE(server_->waitFor([](const auto& p) { return p.back().is(sc::Op::AISetAircraftFlightPlan); }));
    const auto ai = server_->aiObject(100);
    ASSERT_TRUE(ai);
    EXPECT_EQ(ai->title, "Airbus A320 Lufthansa");
    EXPECT_TRUE(ai->released);
    EXPECT_TRUE(ai->frozen.count(215));
    ASSERT_TRUE(ai->lastPosition);
    EXPECT_EQ(ai->lastPosition->altitude, 3000.0);
    EXPECT_EQ(ai->flightPlan, "C:\\VRMT\\orig_dest\\100.pln");

    SimConnect_AIRemoveObject(h_, 100, 105);
    got = next(1);
    EXPECT_EQ(u32(got[0], 16), 203u);
    EXPECT_EQ(u32(got[0], 20), 100u);
    EXPECT_FALSE(server_->aiObject(100));
}

// As the simulator computes them: each object's on-ground flag and height
// above ground follow its latest position (on its wheels: its CG height, 6.5 ft,
// above the ground), unless the flag is held stale on purpose.
TEST_F(StandIn, OnGroundFlagAndHeightFollowThePosition)
{
    start();
    const auto user = server_->user();
    const double ground = user.groundAltitude;
    const auto groundInfo = [&](std::uint32_t object) -> std::pair<double, std::uint64_t> {
        SimConnect_RequestDataOnSimObjectType(h_, 101, 404, 10000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
        for (const Bytes& m : next(3)) {  // the user, the two objects
            if (u32(m, 16) == object) return {sc::getF64(m.data() + 40), sc::getU64(m.data() + 56)};
        }
        ADD_FAILURE() << "object " << object << " not in the answer";
        return {-1.0, 9};
    };
    const auto place = [&](std::uint32_t object, double height) {
        const AcPositionBlock pos{user.state.latitude, user.state.longitude, 0.0, 0.0, 1.5, ground + height, 0.0, 150.0};
        SimConnect_SetDataOnSimObject(h_, 402, object, 0, 0, sizeof pos, &pos);
    };
    SimConnect_AICreateNonATCAircraft(h_, "T", "AIR1", at(user.state.latitude, user.state.longitude, ground + 3000, false),
                                      104);
    SimConnect_AICreateNonATCAircraft(h_, "T", "GND1", at(user.state.latitude, user.state.longitude, 0, true), 104);
    next(2);
    struct Row {
        const char* name;
        std::uint32_t object;
        bool hold;
        std::optional<double> placedAt;  // height above ground sent; none: as created
        double height;
        std::uint64_t onGround;
    };
    const std::vector<Row> rows = {
        {"created aloft", 100, false, std::nullopt, 3000, 0},
        {"created on the ground: on its wheels", 101, false, std::nullopt, 6.5, 1},
        {"landed: on its wheels", 100, false, 6.5, 6.5, 1},
        {"the gear's give", 100, false, 7.0, 7.0, 1},
        {"a foot above the wheels: in the air", 100, false, 7.5, 7.5, 0},
        {"below the ground: on it, no height", 100, false, -20, 0, 1},
        {"took off", 101, false, 800, 800, 0},
        {"held: climbing on, the flag stays", 101, true, 1500, 1500, 0},
        {"held: landed, the flag stays", 101, true, 6.5, 6.5, 0},
        {"held: the other stays on the ground 800 ft up", 100, true, 800, 800, 1},
        {"released: right again", 100, false, 800, 800, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server_->configure([&](auto& o) { o.holdOnGroundFlags = row.hold; });
        if (row.placedAt) place(row.object, *row.placedAt);
        const auto [height, onGround] = groundInfo(row.object);
        EXPECT_NEAR(height, row.height, 1e-9);
        EXPECT_EQ(onGround, row.onGround);
        const auto ai = server_->aiObject(row.object);
        ASSERT_TRUE(ai);
        EXPECT_EQ(ai->onGround, row.onGround != 0);
    }
}

TEST_F(StandIn, FieldsHaveTheirOwnGround)
{
    // Fields 20 nm east and west of the user aircraft, 1,400 ft below and
    // above its ground: a landing there is reported on its own ground.
    simstandin::StandInOptions o;
    const double lat = 47.4647, lon = 8.5492, airportFt = 1416.0;
    const double twentyNm = 20.0 / 60.0 / std::cos(lat * 3.14159265358979323846 / 180.0);
    o.fields = {{lat, lon + twentyNm, 2.0, airportFt - 1400.0}, {lat, lon - twentyNm, 2.0, airportFt + 1400.0}};
    start(std::move(o));
    ASSERT_EQ(server_->user().groundAltitude, airportFt);
    SimConnect_AICreateNonATCAircraft(h_, "T", "LOW1", at(lat, lon + twentyNm, 0, true), 104);
    next(1);
    struct Row {
        const char* name;
        double lonOffset;
        std::optional<double> placedAt;  // altitude sent; none: as created
        double ground;
        double height;
        std::uint64_t onGround;
    };
    const std::vector<Row> rows = {
        {"created on the lower field: on its wheels there", twentyNm, std::nullopt, airportFt - 1400.0, 6.5, 1},
        {"over the lower field at the airport's height: 1,400 ft up", twentyNm, airportFt + 6.5, airportFt - 1400.0,
         1406.5, 0},
        {"landed on the higher field", -twentyNm, airportFt + 1406.5, airportFt + 1400.0, 6.5, 1},
        {"1.9 nm from its middle: still the field", -twentyNm + 1.9 / 60.0 / std::cos(lat * 0.0174532925),
         airportFt + 1406.5, airportFt + 1400.0, 6.5, 1},
        {"between the fields: the airport's ground", twentyNm / 2, airportFt + 500.0, airportFt, 500.0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.placedAt) {
            const AcPositionBlock pos{lat, lon + row.lonOffset, 0.0, 0.0, 1.5, *row.placedAt, 0.0, 150.0};
            SimConnect_SetDataOnSimObject(h_, 402, 100, 0, 0, sizeof pos, &pos);
        }
        EXPECT_NEAR(server_->groundAt(lat, lon + row.lonOffset), row.ground, 1e-9);
        SimConnect_RequestDataOnSimObjectType(h_, 101, 404, 100000, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
        bool seen = false;
        for (const Bytes& m : next(2)) {  // the user, the object
            if (u32(m, 16) != 100) continue;
            seen = true;
            EXPECT_NEAR(sc::getF64(m.data() + 40), row.height, 1e-9);
            EXPECT_NEAR(sc::getF64(m.data() + 48), row.ground, 1e-9);
            EXPECT_EQ(sc::getU64(m.data() + 56), row.onGround);
        }
        EXPECT_TRUE(seen);
    }
}

TEST_F(StandIn, RefusalsAndExceptionsCarryThePacketId)
{
    simstandin::StandInOptions o;
    o.failingTitles = {"Refused Title"};
    o.failFlightPlans = true;
    o.validateSetData = true;
    start(o);
    DWORD refused = 0, plan = 0, set = 0;
    SimConnect_AICreateNonATCAircraft(h_, "Refused Title", "X1", at(0, 0, 0, true), 104, &refused);
    auto got = next(1);
    EXPECT_EQ(u32(got[0], 8), 1u);
    EXPECT_EQ(u32(got[0], 12), 22u);
    EXPECT_EQ(u32(got[0], 16), refused);
    server_->configure([](auto& opt) { opt.failNextCreations = 1; });
    SimConnect_AICreateNonATCAircraft(h_, "Fine Title", "X2", at(0, 0, 0, true), 104);
    EXPECT_EQ(u32(next(1).at(0), 12), 22u);
    SimConnect_AICreateNonATCAircraft(h_, "Fine Title", "X3", at(0, 0, 0, true), 104);
    EXPECT_EQ(u32(next(1).at(0), 8), 5u);  // added
    SimConnect_AISetAircraftFlightPlan(h_, 100, "p.pln", 110);
    SimConnect_GetLastSentPacketID(h_, &plan);
    got = next(1);
    EXPECT_EQ(u32(got[0], 12), 23u);
    EXPECT_EQ(u32(got[0], 16), plan);
    const double wrong[2] = {1, 2};
    SimConnect_SetDataOnSimObject(h_, 402, 100, 0, 0, sizeof wrong, wrong);
    SimConnect_GetLastSentPacketID(h_, &set);
    got = next(1);
    EXPECT_EQ(u32(got[0], 12), 19u);
    EXPECT_EQ(u32(got[0], 16), set);
}

TEST_F(StandIn, RemovalsCanBeHeld)
{
    simstandin::StandInOptions o;
    o.holdRemovals = true;
    start(o);
    SimConnect_AICreateNonATCAircraft(h_, "T", "A1", at(0, 0, 0, true), 104);
    next(1);
    SimConnect_AIRemoveObject(h_, 100, 105);
    ASSERT_TRUE(server_->waitFor([](const auto& p) { return p.back().is(sc::Op::AIRemoveObject); }));
    ASSERT_TRUE(server_->releaseRemovals());
    const auto got = next(1);
    EXPECT_EQ(u32(got[0], 16), 203u);
}

TEST_F(StandIn, ClientsObjectsGoWithItsConnection)
{
    start();
    server_->addForeignAircraft(300, "FAR1", 0, 0, true);
    SimConnect_AICreateNonATCAircraft(h_, "T", "A1", at(0, 0, 0, true), 104);
    next(1);
    ASSERT_TRUE(server_->aiObject(100));
    SimConnect_Close(h_);
    h_ = nullptr;
    ASSERT_TRUE(server_->waitForDisconnect());
    EXPECT_FALSE(server_->aiObject(100));
    EXPECT_TRUE(server_->aiObject(300));
}

TEST_F(StandIn, SystemEventsGoOutOnlyWhenSubscribedWithTheClientsIds)
{
    startServer();
    ASSERT_NE(h_ = openClient(), nullptr);
    EXPECT_FALSE(server_->sendFrame());  // nothing subscribed yet
    setupSimDefinitions(h_);
    ASSERT_TRUE(server_->waitForPackets(74));
    EXPECT_EQ(server_->subscription("frame"), 204u);
    received_.clear();
    ASSERT_TRUE(server_->sendFrame(45.0f, 2.0f));
    ASSERT_TRUE(server_->sendSim(true));
    ASSERT_TRUE(server_->sendPositionChanged());
    ASSERT_TRUE(server_->sendFlightLoaded(false));
    ASSERT_TRUE(server_->sendFlightLoaded(true));
    ASSERT_TRUE(server_->sendAdded(7, 4));
    ASSERT_TRUE(server_->sendEmptyByType());
    ASSERT_TRUE(server_->sendException(5, 9, 3));
    ASSERT_TRUE(server_->sendQuit());
    const auto got = next(9);
    ASSERT_EQ(got.size(), 9u);
    const std::uint32_t ids[] = {7, 4, 4, 4, 6, 5, 9, 1, 3};
    const std::size_t sizes[] = {32, 24, 24, 24, 288, 28, 40, 24, 12};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(u32(got[i], 8), ids[i]) << i;
        EXPECT_EQ(got[i].size(), sizes[i]) << i;
    }
    EXPECT_EQ(u32(got[0], 16), 204u);
    EXPECT_EQ(sc::getF32(got[0].data() + 24), 45.0f);
    EXPECT_EQ(u32(got[1], 16), 201u);
    EXPECT_EQ(u32(got[1], 20), 1u);
    EXPECT_EQ(u32(got[2], 16), 205u);
    EXPECT_EQ(u32(got[3], 16), 206u);
    EXPECT_EQ(u32(got[4], 16), 206u);
    EXPECT_EQ(u32(got[5], 24), 4u);   // object type as asked
    EXPECT_EQ(u32(got[6], 32), 0u);   // no object: out of 0
    EXPECT_EQ(u32(got[7], 20), 3u);
}

}  // namespace

namespace {

// The time (s) this thread has run, and waited for a CPU while ready to run.
std::pair<double, double> lf_ranAndWaitedS()
{
    std::ifstream in("/proc/thread-self/schedstat");
    std::uint64_t ran = 0, waited = 0;
    in >> ran >> waited;
    return {static_cast<double>(ran) * 1e-9, static_cast<double>(waited) * 1e-9};
}

// Spins on CPU 0 until the machine's steady clock reads `untilNs`.
void lf_spinOnCpu0Until(std::int64_t untilNs)
{
    platform::pinThisThreadToCpu(0);
    while (std::chrono::steady_clock::now().time_since_epoch().count() < untilNs) {
    }
}

// The other process of lf_spinOnCpu0: this test program started again for
// this case alone, with the time to spin until in VRMT_SPIN_CPU0_UNTIL.
TEST(StallProbe, SpinsOnCpu0WhenStartedForIt)
{
    const char* until = std::getenv("VRMT_SPIN_CPU0_UNTIL");
    if (!until) GTEST_SKIP() << "started by lf_spinOnCpu0 only";
    lf_spinOnCpu0Until(std::stoll(until));
}

// The look server (vrmt-stallprobe --serve-looks) on a free port in a thread
// of this process, for as long as it lives.
class LookServer {
public:
    LookServer()
    {
        std::promise<std::uint16_t> listening;
        thread_ = std::thread([this, &listening] {
            if (!simstandin::StallProbe::serveLooks(0, stopping_, [&](std::uint16_t p) { listening.set_value(p); }))
                listening.set_value(0);
        });
        port_ = listening.get_future().get();
    }
    ~LookServer()
    {
        stopping_ = true;
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::uint16_t port_ = 0;
};

// Two threads spinning 600 ms on CPU 0 beside the probe: both of this process
// (the program's own load) or one of them in another process (the machine's).
// The probe reads the statistics itself or has the look server read them (a
// Windows program's under Wine). With `costlyLooks`, the probe's run-queue
// watch spends 600 ms of CPU 0 on each look after the spins (a sanitizer's
// cost, many times over).
// With `otherIsStandIn` the other thread of this process is named as a
// stand-in's (the simulator's or the service's in the end-to-end tests).
// Returns the longest stall the probe kept, how long this process's spinner
// waited for the CPU, and how long the other spinner ran there (in this
// process only, else 0).
struct SpinFigures {
    double longest = 0.0, waited = 0.0, otherRan = 0.0;
};
SpinFigures lf_spinOnCpu0(bool otherProcess, bool fromServer, bool costlyLooks = false, bool otherIsStandIn = false)
{
    // One look every 2 s: the spins fall within the first (a thread born
    // after a look counts from its birth), and the spinning threads live on
    // past it (the look reads the threads there).
    simstandin::StallProbe::Options options;
    options.periodS = 2.0;
    options.lateS = 0.05;
    options.threads = 1;
    options.runQueues = true;
    std::optional<LookServer> server;
    if (fromServer) {
        server.emplace();
        EXPECT_NE(server->port(), 0);
        options.look = simstandin::StallProbe::serverLook(server->port());
    }
    // Asked for by every look, on the thread that takes it: the start's, the
    // watch's first (as the spins begin), then those after the spins.
    auto looks = std::make_shared<std::atomic<int>>(0);
    if (costlyLooks) {
        options.programProcess = [looks] {
            if (++*looks >= 3) {
                lf_spinOnCpu0Until(
                    (std::chrono::steady_clock::now() + std::chrono::milliseconds(600)).time_since_epoch().count());
            }
            return 0;
        };
    }
    simstandin::StallProbe probe(options);
    probe.start();
    const auto started = platform::steadyNow();
    // Past the look after the spins (a costly one reads the threads once it has spun).
    const auto ended = started + std::chrono::milliseconds(costlyLooks ? 3400 : 2600);
    const std::int64_t until =
        (std::chrono::steady_clock::now() + std::chrono::milliseconds(700)).time_since_epoch().count();
    // Both threads here live on past the look (the look reads the threads there).
    double otherRan = 0.0;
    std::thread other([&] {
        if (!otherProcess) {
            if (otherIsStandIn) platform::nameThisThread("standin-spin");
            const double before = lf_ranAndWaitedS().first;
            lf_spinOnCpu0Until(until);
            otherRan = lf_ranAndWaitedS().first - before;
            platform::clock().sleepUntil(ended);
            return;
        }
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string command = "VRMT_SPIN_CPU0_UNTIL=" + std::to_string(until) + " '" + self +
                                    "' --gtest_filter=StallProbe.SpinsOnCpu0WhenStartedForIt > /dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
    });
    double waited = 0.0;
    std::thread mine([&] {
        const double before = lf_ranAndWaitedS().second;
        lf_spinOnCpu0Until(until);
        waited = lf_ranAndWaitedS().second - before;
        platform::clock().sleepUntil(ended);
    });
    mine.join();
    other.join();
    probe.stop();
    return {probe.longestS(), waited, otherRan};
}

// A thread of this process kept from its CPU by another process (both ready
// to run on one CPU) is a stall of the machine, though every probe woke on
// time: the probe reads how long each thread waited for a CPU.
TEST(StallProbe, AThreadWaitingForItsCpuBehindAnotherProcessIsAStall)
{
    if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no per-thread scheduler statistics here";
    for (const bool fromServer : {false, true}) {
        const auto [longest, waited, otherRan] = lf_spinOnCpu0(true, fromServer);
        // It waited about half of the 600 ms for the CPU the other process took.
        EXPECT_GE(longest, 0.2) << "waited " << waited << " s" << (fromServer ? ", looks from the server" : "");
    }
}

// The probe's own threads are not the program: what they ran on a CPU is not
// taken as the program's load there. Taken so, the run-queue watch spending
// 600 ms of CPU 0 on its look left 0.14 to 0.17 s kept of the 0.4 to 0.6 s
// this process's thread waited there behind the other process.
TEST(StallProbe, TheProbesOwnRunIsNoPartOfTheProgramsLoad)
{
    if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no per-thread scheduler statistics here";
    const auto [longest, waited, otherRan] = lf_spinOnCpu0(true, false, true);
    EXPECT_GE(longest, 0.2) << "waited " << waited << " s";
}

// A probe's late wake is the program's only by what the program's threads
// ran on its CPU while it was late: of the run between two looks (put on the
// CPU a thread is on at the second), no more than the part of their span the
// wake was late. The program's threads ran 35 ms on CPU 0 before a 23 ms late
// wake there (it was due 5 ms before the look at 40 ms): counted whole, it
// wiped the stall out.
TEST(StallProbe, AProgramRunCountsInALateWakeOnlyWhileItWasLate)
{
    using Looks = simstandin::StallProbe::RanAt;
    const auto ms = [](double v) { return static_cast<std::uint64_t>(v * 1e6); };
    struct Case {
        const char* what;
        Looks looks;
        double from, to;  // the late wake, s
        int cpu;
        double expectS;
    };
    const Case cases[] = {
        {"the program ran on CPU 0 before the wake was due",
         {{0.0, {0, 0}}, {0.040, {ms(35), 0}}, {0.060, {ms(35), 0}}}, 0.035, 0.058, 0, 0.018},
        {"and through the whole late span: none of it the machine's",
         {{0.0, {0, 0}}, {0.040, {ms(35), 0}}, {0.060, {ms(55), 0}}}, 0.035, 0.058, 0, 0.0},
        {"on another CPU: not in the way of a probe kept on CPU 0",
         {{0.0, {0, 0}}, {0.040, {ms(35), 0}}, {0.060, {ms(35), ms(20)}}}, 0.035, 0.058, 0, 0.018},
        {"an unpinned probe is charged the run on every CPU",
         {{0.0, {0, 0}}, {0.040, {ms(35), 0}}, {0.060, {ms(35), ms(20)}}}, 0.035, 0.058, -1, 0.0},
        {"a run shorter than the late part of its span: all of it the program's",
         {{0.0, {0, 0}}, {0.030, {0, 0}}, {0.080, {ms(5), 0}}}, 0.032, 0.044, 0, 0.007},
        {"no looks: all of it", {}, 0.010, 0.030, 0, 0.020},
    };
    for (const Case& c : cases) {
        const double left = simstandin::StallProbe::lateBeyondProgram(c.looks, c.from, c.to, c.cpu, 1.0);
        EXPECT_NEAR(std::max(left, 0.0), c.expectS, 1e-9) << c.what;
    }
}

// The program's own threads competing for a CPU are its load, not a stall of
// the machine: two of its threads sharing CPU 0 each wait about 300 ms for the
// other, and none of that is kept. What other processes of a busy machine took
// from CPU 0 meanwhile may be: of the spinner's wait, all but what the other
// one ran (on a shared machine up to 0.9 s of a 0.94 s wait: kept so, it is no
// fault of the probe's).
TEST(StallProbe, AThreadWaitingForItsCpuBehindTheProgramsOwnIsNoStall)
{
    if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no per-thread scheduler statistics here";
    for (const bool fromServer : {false, true}) {
        // Other processes may leave the two too little of CPU 0 to share: measured again then.
        SpinFigures f;
        for (int attempt = 0; attempt < 3 && f.otherRan < 0.2; ++attempt) f = lf_spinOnCpu0(false, fromServer);
        const auto [longest, waited, otherRan] = f;
        ASSERT_GE(otherRan, 0.2) << "the two threads shared the CPU (waited " << waited << " s)";
        EXPECT_LT(longest, waited - otherRan + 0.15)
            << "kept " << longest << " s of " << waited << " s waited, the other thread ran " << otherRan << " s"
            << (fromServer ? ", looks from the server" : "");
    }
}

// A stand-in's thread in this process (the simulator's or the service's, in
// the end-to-end tests) is another program on the machine: a thread of the
// program kept from its CPU by it waited for the machine, as behind another
// process. Counted as the program's load, what the stand-ins ran where the
// program's threads waited excused none of that wait.
TEST(StallProbe, AThreadWaitingForItsCpuBehindAStandInsThreadIsAStall)
{
    if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no per-thread scheduler statistics here";
    SpinFigures f;
    for (int attempt = 0; attempt < 3 && f.otherRan < 0.2; ++attempt) f = lf_spinOnCpu0(false, false, false, true);
    const auto [longest, waited, otherRan] = f;
    ASSERT_GE(otherRan, 0.2) << "the two threads shared the CPU (waited " << waited << " s)";
    EXPECT_GE(longest, 0.2) << "waited " << waited << " s, the stand-in's thread ran " << otherRan << " s";
}

// The look server reads the statistics of the process at the other end of
// each connection (found from its TCP socket): every thread of this one, and
// a look it does not answer repeats the last one.
TEST(StallProbe, TheLookServerReadsTheClientsOwnThreads)
{
    if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no per-thread scheduler statistics here";
    std::optional<LookServer> server(std::in_place);
    const auto look = simstandin::StallProbe::serverLook(server->port());
    const simstandin::StallProbe::Look served = look(0);
    const simstandin::StallProbe::Look here = simstandin::StallProbe::procLook("self");
    const std::string self = std::filesystem::read_symlink("/proc/self").string();
    std::set<std::string> threads, servedThreads;
    for (const auto& [key, t] : here.threads) threads.insert(key.substr(key.find('/') + 1));
    for (const auto& [key, t] : served.threads) {
        EXPECT_EQ(key.substr(0, key.find('/')), self) << key;
        servedThreads.insert(key.substr(key.find('/') + 1));
    }
    EXPECT_EQ(servedThreads, threads);
    server.reset();
    EXPECT_EQ(look(0).threads.size(), served.threads.size()) << "the last look, with the server gone";
}

}  // namespace
