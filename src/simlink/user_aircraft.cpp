/*
 * Keeps the user aircraft's state from the simulator's data replies and hands it to the rest of
 * the program. onSimObjectData checks each reply's size and routes it by request id: the state
 * reply is stored under simQueueMutex with its time, object id and nearest stand, the on-ground
 * reply signals a new second and wakes the tick loop, and the title and model replies set the
 * title, the half wingspan and the status panel. Readers take copies: userAcSnapshot and
 * lastUserPosition under simQueueMutex, and the title, stand text and wingspan through their own
 * shared or atomic values.
 */
#include "simlink/user_aircraft.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "core/airport_services.h"
#include "core/app_services.h"
#include "core/errors.h"
#include "core/fmt.h"
#include "core/livery_services.h"
#include "core/log.h"
#include "core/options.h"
#include "core/run_state.h"
#include "core/tick_wake.h"
#include "simlink/ac_category.h"
#include "simlink/sim_client.h"
#include "simlink/sim_handover.h"
#include "simlink/sim_queues.h"

// Only meaningful while userOnGroundKnown is true: onUserOnGround sets both flags only for a known
// position, and resetUserAircraft clears the known flag.
std::atomic<bool> userOnGround{false};
std::atomic<bool> userOnGroundKnown{false};
// Set by every on-ground reply and cleared by resetUserAircraft; the tick loop that onUserOnGround
// wakes runs its once-a-second step on it.
std::atomic<bool> newSecondFlag{false};
// Seconds computed by simEpochSeconds from each state reply; 0 until the first reply.
std::atomic<std::int64_t> simUtcEpoch{0};

namespace {

// cutUserTitle keeps at most this many characters, so comparison, display and the log all use the
// cut title.
constexpr std::size_t lf_titleLength = 48;
// A jump of more than this many nautical miles between two consecutive known positions counts as a
// teleport.
constexpr double lf_teleportNm = 10.0;

// Guarded by simQueueMutex: the state of the last 109 reply, the state last
// handed to the engine, and the previous position.
UserAcState lf_state{};
UserAcState lf_handedState{};
LatLon lf_lastPosition{};

SharedText& lf_title = *new SharedText;
SharedText& lf_standText = *new SharedText;
// NaN means the model has not been handled yet: userHalfWingspan returns nullopt for it, and
// lf_handleModel stores the span last.
std::atomic<double> lf_halfWingspan{std::numeric_limits<double>::quiet_NaN()};

std::mutex& lf_neighboursMutex = *new std::mutex;
// Replaced as a whole under lf_neighboursMutex; readers copy the shared_ptr and call it outside
// the lock, so a replacement does not free an instance still in use.
std::shared_ptr<const UserAcNeighbours>& lf_neighbours = *new std::shared_ptr<const UserAcNeighbours>;

std::shared_ptr<const UserAcNeighbours> lf_getNeighbours()
{
    std::lock_guard lock(lf_neighboursMutex);
    return lf_neighbours;
}

std::string lf_nearestStand(const LatLon& position)
{
    const auto n = lf_getNeighbours();
    // Empty when no neighbours are set or they carry no nearest-stand function; callers treat
    // empty as not at a stand.
    return n && n->nearestStandAirport ? n->nearestStandAirport(position) : std::string();
}

bool lf_contains(std::string_view text, std::string_view part)
{
    return text.find(part) != text.npos;
}

// Steps 3 to 8 of the model handling; the caller turns foreign exceptions into code 73.
void lf_handleModel(std::string model)
{
    logLineIndented("model raw: {}", model);
    std::string report = "SimConnect: User aircraft model: " + model;
    // A camera pod or crew vessel skips the lookup: it counts as known and takes the E190's half
    // wingspan.
    if (lf_contains(model, "camerapod") || lf_contains(model, "Crew Vessel")) {
        // Not an aircraft: take a middle-sized span.
        statusPanel().userAircraftKnown = true;
        repaintStatusPanel();
        logLineIndented(report);
        lf_halfWingspan = gf_halfWingspan("E190");
        return;
    }
    const double largest = liveryServices().largestHalfWingspan();
    // Only models shorter than 5 characters are looked up; longer ones start with the largest
    // span. known rests on the span differing from largest, so a lookup that returns largest also
    // counts as unknown.
    double span = model.size() < 5 ? gf_halfWingspan(model) : largest;
    bool known = span != largest;
    if (!known) {
        static constexpr std::pair<std::string_view, std::string_view> deductions[] = {
            {"Aerosoft A319", "A319"}, {"Aerosoft A320", "A320"}, {"Aerosoft A321", "A321"}};
        const std::string title = lf_title.get();
        // Each prefix is 13 characters long, so only the title's first 13 are compared: a title
        // starting "Aerosoft A320" turns the model into A320. A zero span from that lookup keeps
        // largest and leaves the model unknown.
        if (title.size() >= 13) {
            for (const auto& [prefix, type] : deductions) {
                if (title.compare(0, 13, prefix) != 0) continue;
                model = type;
                report = "SimConnect: User aircraft model deduced from title: " + model;
                span = gf_halfWingspan(model);
                if (span == 0.0) {
                    span = largest;
                } else {
                    known = true;
                }
                break;
            }
        }
    }
    statusPanel().userAircraftKnown = known;
    repaintStatusPanel();
    if (known) {
        report += vr::format(", half wing span: {:.1F} meter", span * 1852.0);
    } else {
        showMessage("User aircraft wing span unknown, max is taken instead, please report in my Forum!", true);
    }
    report += vr::format(", category: {}", acCategoryText(gf_typeCategory(model)));
    logLineIndented(report);
    // Last: the span tells the engine (and the status readers) the model is handled.
    lf_halfWingspan = span;
}

}  // namespace

// One copy under the lock, so every field comes from the same reply.
UserAcState userAcSnapshot()
{
    std::lock_guard lock(simQueueMutex);
    return lf_state;
}

// The caller holds simQueueMutex, and may use the reference only while it holds it.
UserAcState& userAcStateLocked()
{
    return lf_state;
}

UserAcState& handedUserAcStateLocked()
{
    return lf_handedState;
}

std::string userAcTitle()
{
    return lf_title.get();
}

std::optional<double> userHalfWingspan()
{
    const double v = lf_halfWingspan.load();
    return std::isnan(v) ? std::nullopt : std::optional<double>(v);
}

std::string userStandText()
{
    return lf_standText.get();
}

LatLon lastUserPosition()
{
    std::lock_guard lock(simQueueMutex);
    return lf_lastPosition;
}

void setUserAcNeighbours(UserAcNeighbours neighbours)
{
    auto n = std::make_shared<const UserAcNeighbours>(std::move(neighbours));
    std::lock_guard lock(lf_neighboursMutex);
    lf_neighbours = std::move(n);
}

// A coordinate within 0.0001 degrees of zero is taken as no position, so 0,0 (the startup value,
// or after resetUserAircraft) is unknown.
bool positionKnown(double latitude, double longitude)
{
    return std::fabs(latitude) > 0.0001 || std::fabs(longitude) > 0.0001;
}

// Both ends must be known, so the first reply after 0,0 is never a teleport; 10.5 nm between two
// replies counts, exactly 10.0 does not.
bool isTeleport(const LatLon& previous, const LatLon& next)
{
    return positionKnown(previous.lat, previous.lon) && positionKnown(next.lat, next.lon) &&
           distanceNm(previous, next) > lf_teleportNm;
}

// y counts the full years before `year`; 365*y plus the leap days y/4 - y/100 + y/400 is the day
// count before its first day, and dayOfYear is 1-based. When that count is 719162 and dayOfYear is
// 1, the days come to 0 and the result is zuluSeconds alone.
std::int64_t simEpochSeconds(std::int64_t year, std::int64_t dayOfYear, std::int64_t zuluSeconds)
{
    const std::int64_t y = year - 1;
    const std::int64_t days = 365 * y + y / 4 - y / 100 + y / 400 + dayOfYear - 719163;
    return days * 86400 + zuluSeconds;
}

// substr clamps, so a shorter title comes back whole.
std::string cutUserTitle(std::string_view title)
{
    return std::string(title.substr(0, lf_titleLength));
}

// The data block starts at dwData; each request id's block is copied out with memcpy rather than
// read in place from the message, and only then is its handler called. Unknown request ids are
// ignored.
void onSimObjectData(const SIMCONNECT_RECV* message, DWORD size)
{
    constexpr DWORD dataOffset = offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA, dwData);
    // Shorter than the header: there is nothing to read, so the reply is dropped without a log
    // line.
    if (size < dataOffset) return;
    const auto head = scReadMessage<SIMCONNECT_RECV_SIMOBJECT_DATA>(message, size);
    const char* data = reinterpret_cast<const char*>(message) + dataOffset;
    const std::size_t available = size - dataOffset;
    // A reply too short for its block is malformed: logged and dropped (an empty
    // model would otherwise end the connection as a missing atc_model).
    const auto blockFits = [&](std::size_t blockSize) {
        if (available >= blockSize) return true;
        logLineMarked("SimConnect data reply {} too short ({} bytes), dropped", head.dwRequestID, size);
        return false;
    };
    switch (head.dwRequestID) {
    case REQUEST_STATIC_ATTITUDE: {
        if (!blockFits(sizeof(StaticAttitudeBlock))) return;
        StaticAttitudeBlock block;
        std::memcpy(&block, data, sizeof block);
        pushSimReply({head.dwObjectID, 0, 0, replyStaticAttitude, block.staticCgHeight, block.staticPitch});
        break;
    }
    case REQUEST_NEW_OBJECT: {
        // Objects whose id is at or below the user aircraft's id are ignored.
        if (!blockFits(sizeof(GroundInfoBlock)) || head.dwObjectID <= userObjectId.load()) return;
        GroundInfoBlock block;
        std::memcpy(&block, data, sizeof block);
        onAddedObjectData(head.dwObjectID, block);
        break;
    }
    // The title needs no minimum size: strnlen stops at the first NUL or at the end of the data,
    // so an unterminated title is cut where the reply ends.
    case REQUEST_USER_TITLE: onUserAcTitle(std::string_view(data, ::strnlen(data, available))); break;
    case REQUEST_USER_MODEL: {
        // The model field is 32 bytes; strnlen keeps a model without a NUL within that width.
        constexpr std::size_t field = 32;
        if (!blockFits(field)) return;
        onUserAcModel(std::string_view(data, ::strnlen(data, field)));
        break;
    }
    case REQUEST_USER_ON_GROUND: {
        if (!blockFits(sizeof(std::int64_t))) return;
        std::int64_t flag;
        std::memcpy(&flag, data, sizeof flag);
        onUserOnGround(flag);
        break;
    }
    case REQUEST_USER_STATE: {
        if (!blockFits(sizeof(UserAcState))) return;
        UserAcState state;
        std::memcpy(&state, data, sizeof state);
        onUserAcState(state, head.dwObjectID);
        break;
    }
    default: break;
    }
}

void onUserAcState(const UserAcState& reply, std::uint32_t objectId)
{
    UserAcState state = reply;
    // A negative altitude is clamped to 0 before anything stores it.
    if (state.altitude < 0.0) state.altitude = 0.0;
    const LatLon next{state.latitude, state.longitude};
    // What comes with the reply is stored before the state itself: whoever
    // reads the new state finds its time, object id and stand too.
    const std::string stand = lf_nearestStand(next);
    const std::string before = lf_standText.get();
    // The status panel is repainted only when the stand changes or is cleared; an unchanged stand
    // only refreshes lf_standText.
    if (!stand.empty() && stand != before) {
        statusPanel().standText.set(stand);
        repaintStatusPanel();
    } else if (stand.empty() && !before.empty()) {
        statusPanel().standText.set("");
        repaintStatusPanel();
    }
    lf_standText.set(stand);
    simUtcEpoch = simEpochSeconds(state.zuluYear, state.zuluDayOfYear, state.zuluTime);
    userObjectId = objectId;
    LatLon previous;
    {
        // The previous position is read and the new one written under a single lock, so two
        // replies cannot both compare against the same previous position.
        std::lock_guard lock(simQueueMutex);
        lf_state = state;
        previous = lf_lastPosition;
        lf_lastPosition = next;
    }
    // The teleport is logged and the closing requested after the lock is released.
    if (isTeleport(previous, next)) {
        logLine("Teleport");
        requestClosing(ClosingReason::NewFlight, 30);
    }
}

void onUserOnGround(std::int64_t flag)
{
    const UserAcState state = userAcSnapshot();
    // Without a known position the on-ground value is ignored, but the new second is still
    // signalled.
    if (positionKnown(state.latitude, state.longitude)) {
        userOnGround = static_cast<std::uint32_t>(flag) != 0;
        userOnGroundKnown = true;
    }
    newSecondFlag = true;
    wakeTickLoop();  // the once-a-second step runs on this second
}

void onUserAcTitle(std::string_view raw)
{
    if (raw.empty()) {
        logLine("! Title of your aircraft is empty?");
        return;
    }
    const std::string title = cutUserTitle(raw);
    // An unchanged title causes no repaint and no log line.
    if (lf_title == title) return;
    statusPanel().userAcTitle.set(title);
    repaintStatusPanel();
    lf_title.set(title);
    logLineIndented("SimConnect: User aircraft title: " + title);
}

void onUserAcModel(std::string_view model)
{
    if (model.empty()) {
        // An empty model ends with user error 71; user errors from lf_handleModel pass through
        // unchanged, and any other exception becomes error 73.
        throw qxv::UserErrorException(71, "atc_model= in [General] section of your aircraft.cfg is empty or missing");
    }
    try {
        lf_handleModel(std::string(model));
    } catch (const qxv::UserErrorException&) {
        throw;
    } catch (...) {
        throw qxv::UserErrorException(73, "It looks like you have not selected an aircraft as user vehicle");
    }
}

void onFlightLoaded()
{
    // Acts only once the on-ground state is known, and stops if the speed last handed to the
    // engine is above 2.
    if (!userOnGroundKnown) return;
    UserAcState state;
    double handedSpeed;
    {
        std::lock_guard lock(simQueueMutex);
        state = lf_state;
        handedSpeed = lf_handedState.groundVelocity;
    }
    if (handedSpeed > 2.0) return;
    const std::string stand = lf_nearestStand({state.latitude, state.longitude});
    if (stand.empty()) return;
    const auto n = lf_getNeighbours();
    const std::optional<ParkListHead> head = n && n->firstParkAirport ? n->firstParkAirport() : std::nullopt;
    if (!head) return;
    // The reserved stand is set, and the park airport added, only when the first park list entry
    // is the current park airport and its reserved stand differs from the stand the aircraft is
    // at.
    if (head->airportCode != airportServices().parkAirport().code) return;
    if (head->reservedStand == stand) return;
    airportServices().setFirstParkAirportReservedStand(stand);
    addMyParkAirport();
}

std::string userStandAirport()
{
    const UserAcState state = userAcSnapshot();
    return lf_nearestStand({state.latitude, state.longitude});
}

// Only the latitude and longitude are zeroed, so positionKnown is false until the next state
// reply; the other fields, the handed state and the last position are kept.
void resetUserAircraft()
{
    {
        std::lock_guard lock(simQueueMutex);
        lf_state.latitude = 0.0;
        lf_state.longitude = 0.0;
    }
    lf_title.set("");
    userOnGroundKnown = false;
    newSecondFlag = false;
}

// Everything goes back to its startup value, including the NaN wingspan, so the next model reply
// is handled as the first.
void resetUserAircraftForTest()
{
    {
        std::lock_guard lock(simQueueMutex);
        lf_state = {};
        lf_handedState = {};
        lf_lastPosition = {};
    }
    resetUserAircraft();
    userOnGround = false;
    simUtcEpoch = 0;
    lf_standText.set("");
    lf_halfWingspan = std::numeric_limits<double>::quiet_NaN();
}
