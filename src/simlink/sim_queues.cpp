/*
 * Holds what the program sends to the simulator between frames, and the flush that sends it.
 * Producers queue positions, client events, creations and removals under simQueueMutex and set
 * lf_holdWork; flushSimQueues swaps the queues into one reused batch under that lock, then sends
 * it after releasing the lock while holding the flush lock. Positions are double-buffered by
 * PositionBuffers, and may be held aside when the lock is busy. A sent creation is kept by packet
 * id until an exception or the new object's ground-info answer (matched by callsign) settles it.
 * Optional requests are noted by packet, so a refusal turns that kind off for the connection.
 */
#include "simlink/sim_queues.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <cstring>

#include "core/app_services.h"
#include "core/fmt.h"
#include "core/log.h"
#include "core/time.h"
#include "simlink/sim_api.h"
#include "simlink/sim_client.h"
#include "simlink/user_aircraft.h"

// Never destroyed: a detached thread may still queue while the process exits.
std::mutex& simQueueMutex = *new std::mutex;
PositionBuffers& positionQueue = *new PositionBuffers;
std::vector<QueuedEvent>& eventQueue = *new std::vector<QueuedEvent>;
std::vector<AcCreation>& creationQueue = *new std::vector<AcCreation>;
std::vector<std::uint32_t>& removalQueue = *new std::vector<std::uint32_t>;
std::mutex& keptCreationsMutex = *new std::mutex;
std::vector<KeptCreation>& keptCreations = *new std::vector<KeptCreation>;
std::atomic<int> expectedSimMajor{5};

namespace {

// Starting capacity of every queue and batch vector, so early frames do not reallocate.
constexpr std::size_t lf_reserved = 256;

// What one flush sends, taken out of the queues under simQueueMutex and sent
// after it is released (under the flush lock). The vectors trade places with
// the queues, so both keep their capacity.
struct FlushBatch {
    std::vector<QueuedPosition> positions;
    std::vector<QueuedEvent> events;
    std::vector<AcCreation> creations;
    std::vector<std::uint32_t> removals;
};
// One batch reused by every flush; it is touched only while lf_flushMutex is held, so two flushes
// never share it.
FlushBatch& lf_flushBatch = *new FlushBatch;
// Serializes flushes; the connection close takes it together with simQueueMutex before dropping
// the handle, so a flush never sends through a handle being closed.
std::mutex& lf_flushMutex = *new std::mutex;

// Something waits for the flush; written under simQueueMutex.
std::atomic<bool> lf_holdWork{false};

// The ATC id of a ground-info block: at most its 32-byte field, up to its zero.
std::string lf_atcId(const GroundInfoBlock& block)
{
    // A field with no zero byte yields all of its bytes; an empty field yields an empty id, which
    // never matches a kept callsign.
    return std::string(block.atcId, ::strnlen(block.atcId, sizeof block.atcId));
}

}  // namespace

// Reserves both buffers up front.
PositionBuffers::PositionBuffers()
{
    for (auto& b : buffers_) b.reserve(lf_reserved);
}

// Flips the write index: with write_ 0, the positions just written in buffers_[0] become
// buffers_[1 - write_] and buffers_[1] becomes the new, emptied write buffer. Whatever that buffer
// still held is dropped, being older than what was just handed over. A held set is dropped from
// consideration, since this set is newer.
void PositionBuffers::swapLocked()
{
    write_ = 1 - write_;
    buffers_[write_].clear();
    holding_ = false;
}

// Moves the written positions into held_ without the lock, leaving the handed-over buffer
// untouched; held_'s previous content comes back into the write buffer and is cleared.
void PositionBuffers::holdWrite()
{
    held_.swap(buffers_[write_]);
    buffers_[write_].clear();
    holding_ = true;
}

void PositionBuffers::handOverHeldLocked()
{
    // Only a held set replaces the buffer on the send side; the replaced positions end up in held_
    // and are cleared.
    if (!std::exchange(holding_, false)) return;
    held_.swap(buffers_[1 - write_]);
    held_.clear();
}

// Back to the constructed state, with the capacity kept.
void PositionBuffers::resetLocked()
{
    for (auto& b : buffers_) b.clear();
    held_.clear();
    holding_ = false;
    write_ = 0;
}

// expectedSimMajor is the major version onSimOpen checks the connecting simulator against.
// addedObjectIds is reserved without a lock because only the SimClient thread uses it, and that
// thread is started after this call.
void initSimQueues(int major)
{
    expectedSimMajor = major;
    lf_flushBatch.positions.reserve(lf_reserved);
    lf_flushBatch.events.reserve(lf_reserved);
    lf_flushBatch.creations.reserve(lf_reserved);
    lf_flushBatch.removals.reserve(lf_reserved);
    {
        std::lock_guard lock(simQueueMutex);
        eventQueue.reserve(lf_reserved);
        creationQueue.reserve(lf_reserved);
        removalQueue.reserve(lf_reserved);
    }
    {
        std::lock_guard lock(keptCreationsMutex);
        keptCreations.reserve(lf_reserved);
    }
    addedObjectIds.reserve(lf_reserved);
    simErrorFlag = false;
}

void handOverPositions()
{
    // Tries the lock first so the tick loop does not stall behind a flush or a request.
    std::unique_lock lock(simQueueMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        // The choice depends on the sampled frame rate: at 60 fps the hand-over waits for the
        // lock, while at 40 fps, or at 0 before the first sample, the positions are held aside.
        if (frameRate.load() <= 50.0f) {
            // The simulator keeps the previous positions for now; these go
            // with the frame the engine took, or the next tick's replace them.
            positionQueue.holdWrite();
            return;
        }
        lock.lock();
    }
    positionQueue.swapLocked();
    // Work is flagged only when the handed-over set is not empty.
    if (!positionQueue.sendLocked().empty()) lf_holdWork = true;
}

void handOverHeldPositions()
{
    // Returns without taking the lock when nothing was held.
    if (!positionQueue.holding()) return;
    std::lock_guard lock(simQueueMutex);
    positionQueue.handOverHeldLocked();
    if (!positionQueue.sendLocked().empty()) lf_holdWork = true;
}

bool simQueuesHoldWork() { return lf_holdWork.load(); }

// Caller holds simQueueMutex. A creation that creationFits rejects is logged and not queued, and
// the caller learns this from the false result.
bool queueAcCreationLocked(const AcCreation& creation)
{
    if (!creationFits(creation)) {
        logLineMarked("Creation refused, tail or title too long: hexid:{}, liv: '{}', callsign: {}",
                                 creation.aircraftId, creation.liveryTitle, creation.callsign);
        return false;
    }
    creationQueue.push_back(creation);
    lf_holdWork = true;
    return true;
}

bool queueAcCreation(const AcCreation& creation)
{
    std::lock_guard lock(simQueueMutex);
    return queueAcCreationLocked(creation);
}

void queueClientEventLocked(const QueuedEvent& event)
{
    eventQueue.push_back(event);
    lf_holdWork = true;
}

void queueClientEvent(const QueuedEvent& event)
{
    std::lock_guard lock(simQueueMutex);
    queueClientEventLocked(event);
}

// values[i] goes with events[i], so values[2] sets the landing lights and values[6] the cabin
// lights. All seven events are queued on every call, in this order.
void setAcLightsLocked(std::uint32_t objectId, const std::array<std::uint32_t, 7>& values)
{
    static constexpr std::array<std::uint32_t, 7> events{EVENT_NAV_LIGHTS,   EVENT_BEACON_LIGHTS, EVENT_LANDING_LIGHTS,
                                                         EVENT_TAXI_LIGHTS,  EVENT_STROBES,       EVENT_LOGO_LIGHTS,
                                                         EVENT_CABIN_LIGHTS};
    for (std::size_t i = 0; i < events.size(); ++i) eventQueue.push_back({objectId, events[i], values[i]});
    lf_holdWork = true;
}

void setAcLights(std::uint32_t objectId, const std::array<std::uint32_t, 7>& values)
{
    std::lock_guard lock(simQueueMutex);
    setAcLightsLocked(objectId, values);
}

void setCabinLightsLocked(std::uint32_t objectId, std::uint32_t value)
{
    eventQueue.push_back({objectId, EVENT_CABIN_LIGHTS, value});
    lf_holdWork = true;
}

void setCabinLights(std::uint32_t objectId, std::uint32_t value)
{
    std::lock_guard lock(simQueueMutex);
    setCabinLightsLocked(objectId, value);
}

void queueAcRemovalLocked(std::uint32_t objectId)
{
    removalQueue.push_back(objectId);
    lf_holdWork = true;
}

void queueAcRemoval(std::uint32_t objectId)
{
    std::lock_guard lock(simQueueMutex);
    queueAcRemovalLocked(objectId);
}

// Runs during a flush, without simQueueMutex. A creation with any non-finite coordinate or angle
// is reported and never sent.
void createAcInSim(const AcCreation& creation)
{
    const SIMCONNECT_DATA_INITPOSITION& at = creation.initPosition;
    if (!finiteForSimulator({at.Latitude, at.Longitude, at.Altitude, at.Pitch, at.Bank, at.Heading})) {
        notSentNotFinite("a creation", creation.aircraftId);
        return;
    }
    DWORD packetId = 0;
    const HRESULT hr = simApi().aiCreateNonAtcAircraft(creation.liveryTitle.c_str(), creation.callsign.c_str(),
                                                       creation.initPosition, REQUEST_CREATE, &packetId);
    if (hr != scOk) {
        logLineMarked("! Simcon call to create ac in sim failed, hexid:{}, liv: '{}', callsign: {})",
                                 creation.aircraftId, creation.liveryTitle, creation.callsign);
        // A text that does not fit is this aircraft's fault, not the connection's:
        // the same traffic would fail again after every restart.
        if (hr != scTextTooLong) reportSimConnectError();
        return;
    }
    // The packet id ties a later CREATE_OBJECT_FAILED exception to this aircraft, and the callsign
    // ties the new object's ground-info answer to it.
    std::lock_guard lock(keptCreationsMutex);
    keptCreations.push_back({packetId, creation.aircraftId, creation.callsign});
}

std::mutex& simFlushMutex()
{
    return lf_flushMutex;
}

void flushSimQueues(FlushLock how)
{
    const std::lock_guard flushing(lf_flushMutex);
    FlushBatch& batch = lf_flushBatch;
    {
        std::unique_lock lock(simQueueMutex, std::defer_lock);
        // waitWhenBusy returns with the queues untouched once the handle is null, so their content
        // stays for the next connection's flush. The other mode gives up the frame rather than
        // wait.
        if (how == FlushLock::waitWhenBusy) {
            lock.lock();
            if (simHandle.load() == nullptr) return;  // closed: nothing goes out, the queues stay
        } else if (!lock.try_lock()) {
            return;  // the engine holds the queues: next frame
        }
        lf_holdWork = false;  // everything is taken below
        // After a failed request everything queued is discarded, not sent.
        if (simErrorFlag) {
            positionQueue.sendLocked().clear();
            eventQueue.clear();
            creationQueue.clear();
            removalQueue.clear();
            return;
        }
        // Taken out under the lock, sent without it: the engine's hand-over
        // never waits for a frame being sent.
        batch.positions.swap(positionQueue.sendLocked());
        batch.events.swap(eventQueue);
        batch.creations.swap(creationQueue);
        batch.removals.swap(removalQueue);
    }
    ISimConnectApi& api = simApi();
    const std::uint32_t user = userObjectId.load();
    // oneWrite lives until the function returns, so every send below happens within it.
    const SimBatch oneWrite(api);

    auto& positions = batch.positions;
    for (const QueuedPosition& p : positions) {
        // Ids at or below the user aircraft are never the program's objects, so their positions
        // are skipped.
        if (p.objectId <= user) continue;
        const AcPositionBlock& b = p.block;
        if (!finiteForSimulator({b.latitude, b.longitude, b.pitch, b.bank, b.heading, b.altitude, b.verticalSpeed,
                                 b.trueAirspeed})) {
            notSentNotFinite("a position", p.objectId);
            continue;
        }
        api.setDataOnSimObject(DEF_AC_POSITION, p.objectId, sizeof(AcPositionBlock), &b);
    }
    positions.clear();

    for (const QueuedEvent& e : batch.events) {
        const bool flaps = e.eventId == EVENT_FLAPS_SET;
        // The simulator's AI would move the flaps back: release it around the event.
        if (flaps) api.aiReleaseControl(e.objectId, REQUEST_RELEASE_CONTROL);
        // On failure the second release is skipped and the next event is tried.
        if (api.transmitClientEvent(e.objectId, e.eventId, e.data) != scOk) {
            showMessage(vr::format("SimConnect TransmitClientEvent: {} fails", e.eventId), true);
            continue;
        }
        if (flaps) api.aiReleaseControl(e.objectId, REQUEST_RELEASE_CONTROL);
    }
    batch.events.clear();

    // Creations go after positions and events; each one that succeeds is kept by createAcInSim.
    for (const AcCreation& c : batch.creations) createAcInSim(c);
    batch.creations.clear();

    for (const std::uint32_t id : batch.removals) {
        // Refuses to remove the user aircraft or any lower id, and logs the attempt instead.
        if (id <= user) {
            logLineMarked("SimConnect call to remove ac with objectid {}", id);
            continue;
        }
        if (api.aiRemoveObject(id, REQUEST_REMOVE) != scOk) {
            logLineMarked("{} !SimConnect call to remove AI ac from sim failed, id {}?", timeOfDay(), id);
            reportSimConnectError();
        }
    }
    batch.removals.clear();
}

// Takes simQueueMutex for the release call and for the three freeze events (data 1), which are
// queued through the Locked variant and sent by the next flush.
void releaseCreatedAc(std::uint32_t objectId)
{
    std::lock_guard lock(simQueueMutex);
    simApi().aiReleaseControl(objectId, REQUEST_RELEASE_CONTROL);
    for (const std::uint32_t e : {EVENT_FREEZE_LAT_LON, EVENT_FREEZE_ALTITUDE, EVENT_FREEZE_ATTITUDE}) {
        queueClientEventLocked({objectId, e, 1});
    }
}

// The request only asks for a single answer, which arrives later through dispatch; the returned
// state is the one already known, and it is also recorded as the state handed out. While
// simErrorFlag is set, nothing is requested.
UserAcState requestUserAcPosition()
{
    std::lock_guard lock(simQueueMutex);
    if (!simErrorFlag && simApi().requestDataOnSimObject(REQUEST_USER_STATE, DEF_USER_STATE, SIMCONNECT_OBJECT_ID_USER,
                                                         SIMCONNECT_PERIOD_ONCE) != scOk) {
        logLineMarked("SimConnect request user ac position fails");
        reportSimConnectError();
    }
    handedUserAcStateLocked() = userAcStateLocked();
    return userAcStateLocked();
}

// Each request is tried on its own: when the title request fails, the model request is still sent,
// and each failure is reported.
void requestUserAcTitleModel()
{
    std::lock_guard lock(simQueueMutex);
    ISimConnectApi& api = simApi();
    if (api.requestDataOnSimObject(REQUEST_USER_TITLE, DEF_TITLE, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE) !=
        scOk) {
        logLineMarked("SimConnect request user ac title fails");
        reportSimConnectError();
    }
    if (api.requestDataOnSimObject(REQUEST_USER_MODEL, DEF_ATC_MODEL, SIMCONNECT_OBJECT_ID_USER,
                                   SIMCONNECT_PERIOD_ONCE) != scOk) {
        logLineMarked("SimConnect reques user ac model fails");
        reportSimConnectError();
    }
}

// Returns false for objects that no ObjectAdded announced, so the caller treats the block as
// ordinary ground info. An announced object is removed by swapping with the last id, so order is
// not kept.
bool onAddedObjectData(std::uint32_t objectId, const GroundInfoBlock& block)
{
    const auto added = std::find(addedObjectIds.begin(), addedObjectIds.end(), objectId);
    if (added == addedObjectIds.end()) return false;
    *added = addedObjectIds.back();
    addedObjectIds.pop_back();
    const std::string atcId = lf_atcId(block);
    std::uint32_t aircraftId = 0;
    if (!atcId.empty()) {
        std::lock_guard lock(keptCreationsMutex);
        const auto kept = std::find_if(keptCreations.begin(), keptCreations.end(),
                                       [&](const KeptCreation& k) { return k.callsign == atcId; });
        if (kept != keptCreations.end()) {
            aircraftId = kept->aircraftId;
            *kept = std::move(keptCreations.back());
            keptCreations.pop_back();
        }
    }
    if (aircraftId != 0) {
        releaseCreatedAc(objectId);
        // Aircraft ids up to 10000 are reported as static creations; higher ids are reported as
        // live ones together with their height above ground.
        if (aircraftId <= 10000) {
            pushSimReply({objectId, aircraftId, 0, replyStaticCreated, 0.0, 0.0});
        } else {
            pushSimReply({objectId, aircraftId, 0, replyLiveCreated, 0.0, block.altAboveGround});
        }
    } else {
        logLine(
            "just spawned, but not by {}, oid: {}, callsign '{}', altaboveGnd:{:.0f} ft, onground:{}, gnd_alt:{:.0f} ft",
            simClientName, objectId, atcId, block.altAboveGround, block.onGround, block.groundAltitude);
    }
    // True also when no kept creation matched: the announced object is consumed either way.
    return true;
}

namespace {

// The optional data requests on one object: the simulator may refuse them (an
// exception for the request's packet), and the program goes on without their
// answers.
enum class OptionalRequest : std::uint8_t { newObject, staticAttitude, count };

// The packets of the latest optional requests (a refusal comes back within
// frames), and which kinds the simulator refused in this connection. Leaf
// lock, taken under simQueueMutex or alone.
struct OptionalPackets {
    // A noted send: the packet id (0 marks an empty slot) and the kind of request.
    struct Sent {
        std::uint32_t packetId = 0;
        OptionalRequest kind = OptionalRequest::newObject;
    };
    std::mutex mutex;
    // A ring of the latest 64 noted packets; a refusal for an older packet is no longer
    // recognized.
    std::array<Sent, 64> sent{};
    std::size_t next = 0;
    std::array<bool, static_cast<std::size_t>(OptionalRequest::count)> refused{};
};

OptionalPackets& lf_optional()
{
    // Created on first use and never destroyed.
    static auto* p = new OptionalPackets;
    return *p;
}

bool lf_refused(OptionalRequest kind)
{
    OptionalPackets& o = lf_optional();
    std::lock_guard lock(o.mutex);
    return o.refused[static_cast<std::size_t>(kind)];
}

// Under simQueueMutex: sends the request and notes its packet. The note is
// made under the lock a refusal is looked up with, so a refusal that comes
// back before the send returns still finds its packet.
template <class Send>
HRESULT lf_sendNoted(OptionalRequest kind, Send&& send)
{
    OptionalPackets& o = lf_optional();
    std::lock_guard lock(o.mutex);
    const HRESULT hr = send();
    if (hr != scOk) return hr;
    // A packet id of 0 is not noted, since 0 marks an empty slot. The ring wraps: with next at 63
    // the send fills slot 63 and next becomes 0, so the 65th send overwrites the first.
    if (const std::uint32_t id = simApi().lastSentPacketId(); id != 0) {
        o.sent[o.next] = {id, kind};
        o.next = (o.next + 1) % o.sent.size();
    }
    return hr;
}

}  // namespace

void probeAddedObject(std::uint32_t objectId)
{
    std::lock_guard lock(simQueueMutex);
    if (simErrorFlag.load()) return;
    // Once the simulator has refused this kind in the connection, new objects are not probed
    // again.
    if (lf_refused(OptionalRequest::newObject)) return;
    const HRESULT hr = lf_sendNoted(OptionalRequest::newObject, [&] {
        return simApi().requestDataOnSimObject(REQUEST_NEW_OBJECT, DEF_GROUND_INFO, objectId, SIMCONNECT_PERIOD_ONCE);
    });
    if (hr != scOk) logLineMarked("SimConnect request for new object {} fails", objectId);
}

HRESULT requestStaticAttitude(std::uint32_t objectId)
{
    std::lock_guard lock(simQueueMutex);
    // The send result goes back to the caller, which decides what a failure means.
    return lf_sendNoted(OptionalRequest::staticAttitude, [&] {
        return simApi().requestDataOnSimObject(REQUEST_STATIC_ATTITUDE, DEF_STATIC_ATTITUDE, objectId,
                                               SIMCONNECT_PERIOD_ONCE);
    });
}

bool onOptionalRequestRefused(std::uint32_t sendId, std::uint32_t exception)
{
    // Exceptions without a packet id are never treated as refusals.
    if (sendId == 0) return false;
    OptionalPackets& o = lf_optional();
    OptionalRequest kind;
    {
        std::lock_guard lock(o.mutex);
        const auto it = std::find_if(o.sent.begin(), o.sent.end(),
                                     [&](const OptionalPackets::Sent& s) { return s.packetId == sendId; });
        if (it == o.sent.end()) return false;
        kind = it->kind;
        // The slot is cleared, so a second exception for the same packet is not matched again.
        it->packetId = 0;
        bool& refused = o.refused[static_cast<std::size_t>(kind)];
        // Only the first refusal of a kind is logged; later ones are still consumed and reported
        // as handled.
        if (refused) return true;
        refused = true;
    }
    switch (kind) {
    case OptionalRequest::newObject:
        logLine("The simulator refuses the data request on a new object (SimConnect exception #{}): "
                           "new objects are tied by the once-a-second request alone in this connection",
                           exception);
        break;
    default:
        logLine("The simulator refuses the request for a new object's CG height and pitch (SimConnect "
                           "exception #{}): aircraft whose request is refused keep their default ones",
                           exception);
        break;
    }
    return true;
}

void onSimObjectDataByType(const SIMCONNECT_RECV* message, DWORD size)
{
    constexpr DWORD dataOffset = offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA, dwData);
    const auto head = scReadMessage<SIMCONNECT_RECV_SIMOBJECT_DATA>(message, size);
    // An answer without aircraft (out-of 0) carries no block.
    if (head.dwRequestID != REQUEST_GROUND_INFO || size < dataOffset + sizeof(GroundInfoBlock)) return;
    const std::uint32_t objectId = head.dwObjectID;
    if (objectId <= userObjectId.load()) return;
    GroundInfoBlock block;
    std::memcpy(&block, reinterpret_cast<const std::uint8_t*>(message) + dataOffset, sizeof block);
    // A newly announced object's first answer settles its creation and produces no ground-info
    // reply.
    if (onAddedObjectData(objectId, block)) return;
    const std::string atcId = lf_atcId(block);
    // Ground info is reported only for objects within 2500 ft of the ground whose ATC id is not
    // empty and does not end in '*': "AB12*" at 300 ft is skipped, while "AB12" at 300 ft produces
    // a reply with its on-ground flag as the second field.
    if (block.altAboveGround <= 2500.0 && !atcId.empty() && atcId.back() != '*') {
        pushSimReply({objectId, static_cast<std::uint32_t>(block.onGround), 0, replyGroundInfo, block.groundAltitude,
                      block.altAboveGround});
    }
}

// Also clears the refusal flags, so a new connection tries every optional request again.
// addedObjectIds is cleared without a lock, which holds only while no SimClient thread runs.
void resetSimQueues()
{
    {
        std::lock_guard lock(simQueueMutex);
        positionQueue.resetLocked();
        eventQueue.clear();
        creationQueue.clear();
        removalQueue.clear();
        lf_holdWork = false;
    }
    {
        std::lock_guard lock(keptCreationsMutex);
        keptCreations.clear();
    }
    addedObjectIds.clear();
    {
        OptionalPackets& o = lf_optional();
        std::lock_guard lock(o.mutex);
        o.sent.fill({});
        o.next = 0;
        o.refused.fill(false);
    }
}
