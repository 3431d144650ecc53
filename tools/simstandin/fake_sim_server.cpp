/*
 * Plays the simulator's side of a SimConnect connection for tests, over TCP on IPv4 or IPv6 or
 * over a pipe, with one serve thread that accepts a single client at a time, cuts its bytes into
 * size-prefixed packets, records each packet and answers from a small world made of a user
 * aircraft and AI objects. The world (subscriptions, data definitions, periodic requests, objects
 * and their tracks) lives under mutex_, while the client socket and close requests live under
 * clientMutex_. handlePacket fills a batch of replies under mutex_, and serve then writes the
 * batch under clientMutex_. Test code drives the other direction through the send, tick and
 * release methods, and reads packets, objects and tracks back as copies taken under the lock.
 * Tracks, frame times, user places and stalls are timed on trackClockSeconds and written out as
 * CSV together with that clock's offset to wall time.
 */
#include "simstandin/fake_sim_server.h"

#include <algorithm>
#include <limits>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>

#include "core/fmt.h"
#include "platform/clock.h"
#include "platform/thread_name.h"

namespace simstandin {
namespace {

using sc::Op;

// Lower-cases byte by byte, so system event names are matched without regard to case when they are
// subscribed and when they are looked up.
std::string lf_lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Great-circle distance by the haversine formula on a sphere of mean Earth radius. The min clamps
// a rounding overshoot of sqrt(a) above 1 before asin is taken. Worked example: 0.01 degrees of
// latitude is 1.745e-4 rad, times 6371008.8 m gives about 1112 m.
double lf_distanceMetres(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double toRad = 3.14159265358979323846 / 180.0;
    const double dLat = (lat2 - lat1) * toRad, dLon = (lon2 - lon1) * toRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * toRad) * std::cos(lat2 * toRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2.0 * 6371008.8 * std::asin(std::min(1.0, std::sqrt(a)));
}

// Copies the object's in-memory bytes as they are, so the wire layout is exactly the struct's
// layout, padding included.
template <class T>
Bytes lf_bytesOf(const T& value)
{
    Bytes b(sizeof(T));
    std::memcpy(b.data(), &value, sizeof(T));
    return b;
}

// The object at an altitude: its height above the ground and, unless held,
// its on-ground flag follow.
void lf_placeAt(AiObject& o, double altitude, bool holdFlag)
{
    o.altitude = altitude;
    // An altitude below the ground is clamped to 0 above ground, so an object at 1410 ft over
    // ground at 1416 ft counts as standing on it.
    o.altAboveGround = std::max(0.0, altitude - o.groundAltitude);
    // The flag is set while the height above ground stays within the static CG height plus
    // onGroundSlackFt, so an aircraft resting on its wheels still counts as on the ground.
    if (!holdFlag) o.onGround = o.altAboveGround <= o.staticAttitude.staticCgHeight + onGroundSlackFt;
}

Bytes lf_groundInfo(double agl, double groundAlt, bool onGround, const std::string& atcId)
{
    // g{} zeroes the whole block, so the text copied below ends in zeros and any unused fields go
    // out as 0.
    GroundInfoBlock g{};
    g.altAboveGround = agl;
    g.groundAltitude = groundAlt;
    g.onGround = onGround ? 1 : 0;
    // At most 31 bytes of the ATC id are copied, and longer ids are cut off.
    std::memcpy(g.atcId, atcId.data(), std::min<std::size_t>(atcId.size(), 31));
    return lf_bytesOf(g);
}

// Fills a zeroed field of a fixed size and copies at most field-1 bytes, so the last byte is
// always a terminator. For example "ABC" in a 32-byte field becomes 3 bytes followed by 29 zeros.
Bytes lf_text(const std::string& text, std::size_t field)
{
    Bytes b(field, 0);
    std::memcpy(b.data(), text.data(), std::min(text.size(), field - 1));
    return b;
}

// Byte size of one datum of a SimConnect data type, used to add up the size that SetData should
// carry for a definition. Types of variable length count as 0 in that sum.
std::uint32_t lf_datumSize(std::uint32_t type)
{
    switch (type) {
    case SIMCONNECT_DATATYPE_INT32:
    case SIMCONNECT_DATATYPE_FLOAT32: return 4;
    case SIMCONNECT_DATATYPE_INT64:
    case SIMCONNECT_DATATYPE_FLOAT64:
    case SIMCONNECT_DATATYPE_STRING8: return 8;
    case SIMCONNECT_DATATYPE_STRING32: return 32;
    case SIMCONNECT_DATATYPE_STRING64: return 64;
    case SIMCONNECT_DATATYPE_STRING128: return 128;
    case SIMCONNECT_DATATYPE_STRING256: return 256;
    case SIMCONNECT_DATATYPE_STRING260: return 260;
    default: return 0;  // variable
    }
}

}  // namespace

// Seconds on the steady clock since its epoch. Every track time, frame time and user place uses
// this clock, and writeTracks records its offset to wall time.
double trackClockSeconds()
{
    return std::chrono::duration<double>(platform::steadyNow().time_since_epoch()).count();
}

// Starting state of the user aircraft. The ground is set level with its altitude, and the zulu
// time fields are filled so the first state block already carries them.
FakeSimServer::FakeSimServer(StandInOptions options) : options_(std::move(options))
{
    user_.state.latitude = 47.4647;
    user_.state.longitude = 8.5492;
    user_.state.altitude = 1416.0;
    user_.groundAltitude = 1416.0;
    user_.state.zuluTime = 12 * 3600;
    user_.state.zuluDayOfYear = 150;
    user_.state.zuluYear = 2026;
}

FakeSimServer::~FakeSimServer()
{
    // Stops the probe, the serve thread, the listeners and the client before the members they use
    // are destroyed.
    stop();
}

bool FakeSimServer::start()
{
    // Each listener that is enabled is opened in turn. The first one that fails makes start return
    // false, and sockets already opened stay in listeners_ until stop closes them.
    int err = 0;
    if (options_.listenIPv4) {
        auto l = platform::net::listenTcp(platform::net::Family::IPv4, options_.portIPv4, &err);
        if (l.fd == platform::net::invalidSocket) return false;
        listeners_.push_back(l.fd);
        portIPv4_ = l.port;
    }
    if (options_.listenIPv6) {
        auto l = platform::net::listenTcp(platform::net::Family::IPv6, options_.portIPv6, &err);
        if (l.fd == platform::net::invalidSocket) return false;
        listeners_.push_back(l.fd);
        portIPv6_ = l.port;
    }
    if (options_.listenPipe) {
        auto l = platform::net::listenPipe(options_.pipeName, &err);
        if (l.fd == platform::net::invalidSocket) return false;
        listeners_.push_back(l.fd);
    }
    // Named as a stand-in's: the simulator's load, not the program's, where a stall probe watches this process.
    thread_ = std::thread([this] {
        platform::nameThisThread("standin-sim");
        serve();
    });
    // The probe is made once per server. A second start keeps the probe that is already running.
    if (options_.probeStalls && !probe_) {
        // A third of the simulator's frame late is a stall: a frame's answer crosses three
        // threads (the frame sent, the program's thread that takes it, the reader here),
        // and three such waits make an update a frame late.
        // The program's threads waiting for a CPU count too where they run in this
        // process beside the stand-in (the end-to-end tests).
        StallProbe::Options probing;
        probing.runQueues = true;
        // The process id is read each time it is needed, so the probe follows whichever client
        // connected last, and it reads 0 before any client has connected.
        probing.programProcess = [this] { return clientPid_.load(); };
        probe_ = std::make_unique<StallProbe>(probing);
        probe_->start();
    }
    return true;
}

void FakeSimServer::stop()
{
    // The probe is stopped first so that the stalls it saw are copied into stalls_ while the
    // server still exists. They are kept only when tracks are being recorded.
    if (probe_) {
        probe_->stop();
        // Its stalls stay with the tracks.
        const std::vector<motionjudge::Stall> seen = probe_->stalls();
        {
            std::lock_guard lock(mutex_);
            if (options_.recordTracks) stalls_.insert(stalls_.end(), seen.begin(), seen.end());
        }
        probe_.reset();
    }
    if (thread_.joinable()) {
        // stopping_ is set before the wake signal, so the serve thread sees it as soon as its wait
        // returns instead of after the 200 ms timeout.
        stopping_ = true;
        wake_.signal();
        thread_.join();
    }
    // The listeners are closed only after the join, so serve never waits on a socket that has
    // already been closed.
    for (auto fd : listeners_) platform::net::closeSocket(fd);
    listeners_.clear();
    std::lock_guard lock(clientMutex_);
    platform::net::closeSocket(client_);
    client_ = platform::net::invalidSocket;
}

// The options change under mutex_, and the wake then makes serve read readClient again at once
// rather than after its next 200 ms timeout.
void FakeSimServer::configure(const std::function<void(StandInOptions&)>& change)
{
    {
        std::lock_guard lock(mutex_);
        change(options_);
    }
    wake_.signal();
}

// The caller must hold clientMutex_. A graceful drop shuts the socket down before closing it,
// while a hard drop resets the connection. Clearing closeRequest_ and notifying clientCv_ releases
// closeClient and waitForDisconnect.
void FakeSimServer::dropClientLocked(bool graceful)
{
    if (client_ == platform::net::invalidSocket) return;
    if (graceful) {
        platform::net::shutdownBoth(client_);
        platform::net::closeSocket(client_);
    } else {
        platform::net::resetAndClose(client_);
    }
    client_ = platform::net::invalidSocket;
    closeRequest_ = 0;
    clientCv_.notify_all();
}

// Runs on the serve thread until stop. On each turn it applies a pending close request, waits on
// the wake fd together with either the listeners (when there is no client) or the client (when
// reading is on), and then accepts a client, reads bytes, or handles the client's disconnect.
void FakeSimServer::serve()
{
    Bytes pending;
    bool peerAsked = false;  // the client's process asked again at its first bytes
    std::vector<std::uint8_t> chunk(64 * 1024);
    while (!stopping_) {
        platform::net::Socket client;
        {
            std::lock_guard lock(clientMutex_);
            // Close requests are carried out here on the serve thread, so a socket is never closed
            // while serve is still reading from it.
            if (closeRequest_ != 0) dropClientLocked(closeRequest_ == 1);
            client = client_;
        }
        bool reading = true;
        {
            std::lock_guard lock(mutex_);
            // With readClient off the client socket is not polled, so the client's bytes pile up
            // unread while the server still accepts triggers from test code.
            reading = options_.readClient;
        }
        // The wake fd is always at index 0, so a result of 0 means a signal, and any other index
        // points into fds, which is a listener when no client is connected.
        std::vector<platform::net::Socket> fds{wake_.fd()};
        if (client == platform::net::invalidSocket) {
            fds.insert(fds.end(), listeners_.begin(), listeners_.end());
        } else if (reading) {
            fds.push_back(client);
        }
        // A negative result (a timeout or an error) just starts the next turn, so stopping_ is
        // checked at least every 200 ms.
        const int i = platform::net::waitReadable(fds, 200);
        if (i < 0) continue;
        if (i == 0) {
            wake_.drain();
            continue;
        }
        if (client == platform::net::invalidSocket) {
            int err = 0;
            const auto s = platform::net::acceptClient(fds[static_cast<std::size_t>(i)], &err);
            if (s == platform::net::invalidSocket) continue;
            platform::net::setNonBlocking(s, true);
            platform::net::setNoDelay(s, true);
            // The client is the program: its threads' running is its load, not the machine's.
            clientPid_ = platform::net::peerProcessId(s);
            peerAsked = false;
            pending.clear();
            {
                std::lock_guard lock(clientMutex_);
                client_ = s;
            }
            // A new connection starts from nothing: its subscriptions, mapped events, definitions
            // and periodic requests are cleared, while the objects and tracks from earlier
            // connections are kept.
            std::lock_guard lock(mutex_);
            ++accepted_;
            subscriptions_.clear();
            mappedEvents_.clear();
            definitions_.clear();
            periodic_.clear();
            cv_.notify_all();
            continue;
        }
        int err = 0;
        const long n = platform::net::recvSome(client, chunk, &err);
        // With the socket non-blocking, EAGAIN and EINTR mean there is nothing to read yet, and
        // the connection is kept.
        if (n < 0 && (err == EAGAIN || err == EINTR)) continue;
        // 0 bytes means the peer closed, and a negative result other than EAGAIN or EINTR means an
        // error. When removeObjectsOnDisconnect is set, the client's own objects get a removal
        // time and are erased, while foreign objects stay.
        if (n <= 0) {
            {
                std::lock_guard lock(mutex_);
                if (options_.removeObjectsOnDisconnect) {
                    for (const auto& [id, o] : objects_) {
                        const auto t = trackOf_.find(id);
                        if (!o.foreign && t != trackOf_.end()) tracks_[t->second].removedAt = trackClockSeconds();
                    }
                    std::erase_if(objects_, [](const auto& entry) { return !entry.second.foreign; });
                }
            }
            std::lock_guard lock(clientMutex_);
            dropClientLocked(true);
            continue;
        }
        // A Windows program under Wine holds its TCP socket once it has written there: asked again now.
        if (clientPid_ == 0 && pending.empty() && !peerAsked) clientPid_ = platform::net::peerProcessId(client);
        // peerAsked is set after the first read, so the process id is asked for again at most once
        // per connection.
        peerAsked = true;
        pending.insert(pending.end(), chunk.begin(), chunk.begin() + n);
        std::size_t at = 0;
        bool malformed = false;
        std::vector<Bytes> out;
        std::chrono::milliseconds delay{0};
        // Each packet starts with its total size in 4 bytes. For example, 100 pending bytes that
        // hold a 40-byte packet and the first 60 bytes of an 80-byte packet: the first packet is
        // handled, at becomes 40, the loop stops because 60 < 80, and the erase keeps those 60
        // bytes for the next read.
        while (pending.size() - at >= 4) {
            const std::uint32_t size = sc::getU32(pending.data() + at);
            // A size smaller than a header or larger than the send buffer cannot be cut into
            // packets, so the stream is given up. The replies for packets before it are still
            // sent, and then the connection is reset.
            if (size < sc::clientHeaderSize || size > sc::sendBufferSize) {
                malformed = true;
                break;
            }
            if (pending.size() - at < size) break;
            handlePacket(decodePacket(pending.data() + at, size), out, delay);
            at += size;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        // The delay holds the whole serve thread, so nothing else is read or answered until it has
        // passed.
        if (delay.count() > 0) platform::clock().sleepFor(delay);  // a slow simulator answering Open
        sendAll(out);
        if (malformed) {
            std::lock_guard lock(clientMutex_);
            dropClientLocked(false);
        }
    }
}

// The caller must hold mutex_. It returns the event id the client gave when it subscribed to that
// system event.
std::optional<std::uint32_t> FakeSimServer::eventIdLocked(const std::string& name) const
{
    const auto it = subscriptions_.find(lf_lower(name));
    if (it == subscriptions_.end()) return std::nullopt;
    return it->second;
}

// The number of AddToDataDefinition calls made for the define id, or 0 for an unknown define id.
// The caller holds mutex_.
std::uint32_t FakeSimServer::datumCount(std::uint32_t defineId) const
{
    const auto it = definitions_.find(defineId);
    return it == definitions_.end() ? 0 : static_cast<std::uint32_t>(it->second.size());
}

// Builds the data block for a definition and an object. The user is answered from user_ and other
// objects from objects_. nullopt for an unknown object or an unsupported definition means that no
// reply is sent. The caller holds mutex_.
std::optional<Bytes> FakeSimServer::blockFor(std::uint32_t defineId, std::uint32_t objectId) const
{
    const bool isUser = objectId == SIMCONNECT_OBJECT_ID_USER || objectId == user_.objectId;
    if (isUser) {
        switch (defineId) {
        case DEF_USER_STATE: return lf_bytesOf(user_.state);
        case DEF_TITLE: {
            // Zero-terminated and padded to 4 bytes.
            Bytes b(((user_.title.size() + 1) + 3) / 4 * 4, 0);
            std::memcpy(b.data(), user_.title.data(), user_.title.size());
            return b;
        }
        case DEF_ATC_MODEL: return lf_text(user_.atcModel, 32);
        case DEF_ON_GROUND: return lf_bytesOf<std::int64_t>(user_.onGround ? 1 : 0);
        case DEF_GROUND_INFO:
            return lf_groundInfo(user_.state.altAboveGround, user_.groundAltitude, user_.onGround, user_.atcId);
        case DEF_LIGHT_STATES: return lf_bytesOf<std::int64_t>(user_.state.lightStates);
        case DEF_STATIC_ATTITUDE: return lf_bytesOf(StaticAttitudeBlock{5.0, 0.0});
        default: return std::nullopt;
        }
    }
    const auto it = objects_.find(objectId);
    if (it == objects_.end()) return std::nullopt;
    const AiObject& o = it->second;
    switch (defineId) {
    case DEF_STATIC_ATTITUDE: return lf_bytesOf(o.staticAttitude);
    case DEF_GROUND_INFO: return lf_groundInfo(o.altAboveGround, o.groundAltitude, o.onGround, o.atcId);
    case DEF_AC_POSITION:
        if (o.lastPosition) return lf_bytesOf(*o.lastPosition);
        return std::nullopt;
    // The field is rounded up in the same way, so lf_text copies the whole title. For example
    // "Boeing" (6 characters) gets (7 + 3) / 4 * 4 = 8 bytes.
    case DEF_TITLE: return lf_text(o.title, ((o.title.size() + 1) + 3) / 4 * 4);
    case DEF_ON_GROUND: return lf_bytesOf<std::int64_t>(o.onGround ? 1 : 0);
    default: return std::nullopt;
    }
}

void FakeSimServer::answerRequest(const Request& r, std::vector<Bytes>& out)
{
    if (auto block = blockFor(r.defineId, r.objectId)) {
        // A reply to a request for SIMCONNECT_OBJECT_ID_USER carries the user's real object id. A
        // request whose block is nullopt gets no reply at all.
        const std::uint32_t object = r.objectId == SIMCONNECT_OBJECT_ID_USER ? user_.objectId : r.objectId;
        out.push_back(makeObjectData(8, r.requestId, object, r.defineId, 1, 1, datumCount(r.defineId), *block));
    }
}

// Records the packet, updates the world and appends replies to out under mutex_, and raises delay
// to the longest Open delay in the batch. The observer is copied under the lock and called after
// it is released, so it may call back into methods that lock mutex_.
void FakeSimServer::handlePacket(const RecordedPacket& p, std::vector<Bytes>& out, std::chrono::milliseconds& delay)
{
    std::function<void(const RecordedPacket&)> observer;
    {
        std::lock_guard lock(mutex_);
        packets_.push_back(p);
        lastVersion_ = p.version;
        observer = observer_;
        switch (static_cast<Op>(p.op)) {
        case Op::Open:
            if (options_.answerOpen) {
                delay = std::max(delay, options_.openDelay);
                out.push_back(makeOpen(options_.simName, options_.simVersion[0], options_.simVersion[1],
                                       options_.simVersion[2], options_.simVersion[3]));
            }
            break;
        // The name is stored in lower case and mapped to the client's event id, and every later
        // event for that name is sent with this id.
        case Op::SubscribeToSystemEvent: subscriptions_[lf_lower(p.text(20, 256))] = p.u32(16); break;
        case Op::MapClientEventToSimEvent: mappedEvents_[p.u32(16)] = p.text(20, 256); break;
        // Each definition keeps its datum types in the order they were added. datumCount and the
        // SetData size check both read them.
        case Op::AddToDataDefinition: definitions_[p.u32(16)].push_back(p.u32(532)); break;
        case Op::RequestDataOnSimObject: {
            const Request r{p.u32(16), p.u32(20), p.u32(24), p.u32(28)};
            // Only requests for objects other than the user are refused, so the user's own data
            // keeps flowing.
            if (options_.refuseObjectRequests != 0 && r.objectId != user_.objectId &&
                r.objectId != SIMCONNECT_OBJECT_ID_USER) {
                out.push_back(makeException(options_.refuseObjectRequests, p.packetId, 3));
                break;
            }
            // A new request with the same request id replaces the earlier periodic one. Only
            // periods from VISUAL_FRAME upward are kept, so a ONCE request with that id stops the
            // periodic answers.
            std::erase_if(periodic_, [&](const Request& q) { return q.requestId == r.requestId; });
            if (r.period == SIMCONNECT_PERIOD_ONCE && options_.answerRequests) answerRequest(r, out);
            if (r.period >= SIMCONNECT_PERIOD_VISUAL_FRAME) periodic_.push_back(r);
            break;
        }
        case Op::RequestDataOnSimObjectType: {
            if (!options_.answerRequests) break;
            const std::uint32_t request = p.u32(16), def = p.u32(20);
            // The radius from the packet is widened by the slack. For example, 200 m with a slack
            // of 50 m takes in objects up to 250 m away from the user.
            const double radius = p.u32(24) + options_.radiusSlackMetres;
            std::vector<std::pair<std::uint32_t, Bytes>> found;
            const double uLat = user_.state.latitude, uLon = user_.state.longitude;
            if (!options_.emptyByTypeAnswers) {
                // The user is listed first whenever a block exists for it, without any distance
                // check.
                if (auto b = blockFor(def, user_.objectId)) found.emplace_back(user_.objectId, *b);
                for (const auto& [id, o] : objects_) {
                    if (lf_distanceMetres(uLat, uLon, o.latitude, o.longitude) > radius) continue;
                    if (auto b = blockFor(def, id)) found.emplace_back(id, *b);
                }
            }
            // When nothing is found, one reply with no entries still goes out, so the client sees
            // the request end.
            if (found.empty()) out.push_back(makeObjectData(9, request, 0, def, 0, 0, 0, {}));
            // Entries are numbered 1 to N out of N, in the user-first, then object-id order built
            // above.
            for (std::size_t i = 0; i < found.size(); ++i) {
                out.push_back(makeObjectData(9, request, found[i].first, def, static_cast<std::uint32_t>(i + 1),
                                             static_cast<std::uint32_t>(found.size()), datumCount(def),
                                             found[i].second));
            }
            break;
        }
        case Op::SetDataOnSimObject: {
            const std::uint32_t def = p.u32(16), object = p.u32(20), count = p.u32(28), unit = p.u32(32);
            // The expected unit size is the sum of the datum sizes of the definition. For example,
            // FLOAT64 plus INT32 gives 12, so the packet must carry a unit size of 12 and be 36 +
            // count * 12 bytes long. Definitions the client never made are not checked.
            if (options_.validateSetData && definitions_.count(def)) {
                std::uint32_t expected = 0;
                for (auto t : definitions_[def]) expected += lf_datumSize(t);
                if (unit != expected || p.raw.size() != 36 + std::size_t(count) * unit) {
                    out.push_back(makeException(SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE, p.packetId, 5));
                    break;
                }
            }
            const auto it = objects_.find(object);
            // Data sent to an unknown object is dropped without an exception.
            if (it == objects_.end()) break;
            if (def == DEF_AC_POSITION && p.raw.size() >= 36 + sizeof(AcPositionBlock)) {
                AcPositionBlock b;
                std::memcpy(&b, p.raw.data() + 36, sizeof b);
                it->second.lastPosition = b;
                it->second.latitude = b.latitude;
                it->second.longitude = b.longitude;
                // The ground is found again at the new position before the height above ground and
                // the on-ground flag are worked out from it.
                it->second.groundAltitude = groundAtLocked(b.latitude, b.longitude);
                lf_placeAt(it->second, b.altitude, options_.holdOnGroundFlags);
                if (const auto t = trackOf_.find(object); options_.recordTracks && t != trackOf_.end())
                    tracks_[t->second].positions.push_back({trackClockSeconds(), b});
            } else if (def == DEF_ENGINE && p.raw.size() >= 36 + sizeof(EngineBlock)) {
                EngineBlock e;
                std::memcpy(&e, p.raw.data() + 36, sizeof e);
                it->second.lastEngine = e;
            }
            break;
        }
        case Op::TransmitClientEvent: {
            const auto it = objects_.find(p.u32(16));
            const auto name = mappedEvents_.find(p.u32(20));
            // Only mapped events whose names start with FREEZE_ are followed. A nonzero value adds
            // the event to the object's frozen set, and zero takes it out again.
            if (it != objects_.end() && name != mappedEvents_.end() && name->second.rfind("FREEZE_", 0) == 0) {
                if (p.u32(24) != 0) it->second.frozen.insert(p.u32(20));
                else it->second.frozen.erase(p.u32(20));
            }
            break;
        }
        case Op::AICreateNonATCAircraft: {
            if (!options_.answerCreations) break;
            const std::string title = p.text(16, 256);
            // Each failure takes one from failNextCreations while it is positive, even when the
            // title alone would have failed.
            if (options_.failingTitles.count(title) || options_.failNextCreations > 0) {
                if (options_.failNextCreations > 0) --options_.failNextCreations;
                out.push_back(makeException(SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, p.packetId, 1));
                break;
            }
            AiObject o;
            o.id = nextObjectId_++;
            o.title = title;
            o.atcId = p.text(272, 12);
            o.latitude = p.f64(284);
            o.longitude = p.f64(292);
            o.altitude = p.f64(300);
            o.groundAltitude = groundAtLocked(o.latitude, o.longitude);
            // A creation on the ground sets the object down at its static CG height over the
            // ground, with the flag held. For example, a CG height of 5 ft over ground at 1416 ft
            // gives an altitude of 1421 ft.
            if (p.u32(332) != 0) {
                // Created on the ground: the simulator sets it down on its wheels.
                o.onGround = true;
                lf_placeAt(o, o.groundAltitude + o.staticAttitude.staticCgHeight, true);
            } else {
                lf_placeAt(o, o.altitude, false);
            }
            o.createPacketId = p.packetId;
            objects_[o.id] = o;
            {
                // A track is started at every creation, but positions are added to it only while
                // recordTracks is on. trackOf_ maps the object id to the track's index in tracks_.
                ObjectTrack track;
                track.objectId = o.id;
                track.title = o.title;
                track.atcId = o.atcId;
                track.createdAt = trackClockSeconds();
                if (p.raw.size() >= 284 + sizeof(SIMCONNECT_DATA_INITPOSITION))
                    std::memcpy(&track.created, p.raw.data() + 284, sizeof track.created);
                track.groundAltitude = o.groundAltitude;
                trackOf_[o.id] = tracks_.size();
                tracks_.push_back(std::move(track));
            }
            if (options_.sendAssignedObjectId) out.push_back(makeAssignedObjectId(p.u32(340), o.id));
            // ObjectAdded goes out only when the client subscribed to it, under the id it gave.
            if (auto ev = eventIdLocked("ObjectAdded")) out.push_back(makeObjectAddRemove(*ev, o.id, 2));
            break;
        }
        case Op::AIReleaseControl:
            if (auto it = objects_.find(p.u32(16)); it != objects_.end()) it->second.released = true;
            break;
        case Op::AIRemoveObject: {
            const std::uint32_t id = p.u32(16);
            // Removing an unknown id does nothing. A known one gets its track's removal time
            // before the event is dropped, held or sent.
            if (objects_.erase(id) == 0) break;
            if (const auto t = trackOf_.find(id); t != trackOf_.end()) tracks_[t->second].removedAt = trackClockSeconds();
            if (options_.dropRemovals) break;
            // A held removal is sent later by releaseRemovals, so the client goes on seeing the
            // object for a while after it is gone.
            if (options_.holdRemovals) {
                heldRemovals_.push_back(id);
                break;
            }
            if (auto ev = eventIdLocked("ObjectRemoved")) out.push_back(makeObjectAddRemove(*ev, id, 2));
            break;
        }
        case Op::AISetAircraftFlightPlan:
            // The plan is stored even when failFlightPlans then answers with an exception.
            if (auto it = objects_.find(p.u32(16)); it != objects_.end()) it->second.flightPlan = p.text(20, 260);
            if (options_.failFlightPlans)
                out.push_back(makeException(SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED, p.packetId, 2));
            break;
        case Op::AddClientEventToNotificationGroup:
        case Op::SetNotificationGroupPriority: break;
        }
        // Every packet wakes waitFor, waitForPackets and waitForAccepted, so each one checks its
        // condition again.
        cv_.notify_all();
    }
    if (observer) observer(p);
}

// --- records ---

std::vector<RecordedPacket> FakeSimServer::packets() const
{
    std::lock_guard lock(mutex_);
    return packets_;
}

std::size_t FakeSimServer::packetCount() const
{
    std::lock_guard lock(mutex_);
    return packets_.size();
}

void FakeSimServer::clearPackets()
{
    std::lock_guard lock(mutex_);
    packets_.clear();
}

std::size_t FakeSimServer::acceptedCount() const
{
    std::lock_guard lock(mutex_);
    return accepted_;
}

bool FakeSimServer::clientConnected() const
{
    std::lock_guard lock(clientMutex_);
    return client_ != platform::net::invalidSocket;
}

std::uint32_t FakeSimServer::lastClientVersion() const
{
    std::lock_guard lock(mutex_);
    return lastVersion_;
}

// A helper tool's wait: real time, since it waits for other threads; the
// timeout only bounds a failing test.
bool FakeSimServer::waitFor(const std::function<bool(const std::vector<RecordedPacket>&)>& pred,
                            std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return pred(packets_); });
}

bool FakeSimServer::waitForPackets(std::size_t count, std::chrono::milliseconds timeout)
{
    return waitFor([count](const auto& p) { return p.size() >= count; }, timeout);
}

bool FakeSimServer::waitForAccepted(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
}

bool FakeSimServer::waitForDisconnect(std::chrono::milliseconds timeout)
{
    // clientCv_ is notified by dropClientLocked, so this returns once serve has dropped the
    // client.
    std::unique_lock lock(clientMutex_);
    return clientCv_.wait_for(lock, timeout, [&] { return client_ == platform::net::invalidSocket; });
}

// The observer runs on the serve thread once per packet, after the world has been updated and
// outside mutex_.
void FakeSimServer::setPacketObserver(std::function<void(const RecordedPacket&)> observer)
{
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::vector<ObjectTrack> FakeSimServer::tracks() const
{
    std::lock_guard lock(mutex_);
    return tracks_;
}

// Clears every record and also clears the probe's stalls. Unlike restartTracks, it leaves objects
// without tracks and leaves the recordTracks option as it is.
void FakeSimServer::clearTracks()
{
    std::lock_guard lock(mutex_);
    tracks_.clear();
    trackOf_.clear();
    frameTimes_.clear();
    userPlaces_.clear();
    stalls_.clear();
    if (probe_) probe_->clear();
}

// Starts recording over from now. Each object of the client's own gets a new track whose creation
// sample is its present place, and recording is turned on.
void FakeSimServer::restartTracks()
{
    std::lock_guard lock(mutex_);
    tracks_.clear();
    trackOf_.clear();
    frameTimes_.clear();
    userPlaces_.clear();
    stalls_.clear();
    if (probe_) probe_->clear();
    options_.recordTracks = true;
    const double now = trackClockSeconds();
    constexpr double toDeg = 180.0 / 3.14159265358979323846;
    for (const auto& [id, o] : objects_) {
        if (o.foreign) continue;
        ObjectTrack track;
        track.objectId = id;
        track.title = o.title;
        track.atcId = o.atcId;
        track.createdAt = now;
        track.created.Latitude = o.latitude;
        track.created.Longitude = o.longitude;
        track.created.Altitude = o.altitude;
        track.created.OnGround = o.onGround ? 1 : 0;
        if (o.lastPosition) {
            // The last position holds the heading in radians, so it is turned into degrees here. A
            // negative airspeed becomes 0, and any fraction is cut off by the DWORD cast.
            track.created.Heading = o.lastPosition->heading * toDeg;
            track.created.Airspeed = static_cast<DWORD>(std::max(0.0, o.lastPosition->trueAirspeed));
        }
        track.groundAltitude = o.groundAltitude;
        trackOf_[id] = tracks_.size();
        tracks_.push_back(std::move(track));
    }
}

double FakeSimServer::groundAt(double latitude, double longitude) const
{
    std::lock_guard lock(mutex_);
    return groundAtLocked(latitude, longitude);
}

// The caller holds mutex_. The nearest field whose radius covers the point gives the ground, and
// otherwise the user's ground is used. For example, fields 3 nm away (radius 5) and 4 nm away
// (radius 10) both cover the point, and the one 3 nm away wins.
double FakeSimServer::groundAtLocked(double latitude, double longitude) const
{
    double nearest = std::numeric_limits<double>::infinity();
    double ground = user_.groundAltitude;
    for (const GroundField& f : options_.fields) {
        const double nm = motionjudge::distanceNm(latitude, longitude, f.latitude, f.longitude);
        if (nm <= f.radiusNm && nm < nearest) {
            nearest = nm;
            ground = f.elevationFt;
        }
    }
    return ground;
}

std::vector<double> FakeSimServer::frameTimes() const
{
    std::lock_guard lock(mutex_);
    return frameTimes_;
}

// Stalls are noted only while tracks are recorded, so a run with recording off leaves no stalls.
void FakeSimServer::noteStall(double from, double to)
{
    std::lock_guard lock(mutex_);
    if (options_.recordTracks) stalls_.push_back({from, to});
}

// Returns nullopt when there is no probing and no stall was noted, so a caller can tell missing
// stall data from an empty list. The probe's stalls and the noted ones are merged into a single
// list.
std::optional<std::vector<motionjudge::Stall>> FakeSimServer::stalls() const
{
    std::vector<motionjudge::Stall> all;
    if (probe_) all = probe_->stalls();  // the probe is started and stopped by the owner's thread
    std::lock_guard lock(mutex_);
    if (!options_.probeStalls && stalls_.empty()) return std::nullopt;
    all.insert(all.end(), stalls_.begin(), stalls_.end());
    return motionjudge::mergeStalls(std::move(all));
}

// Writes a #clock line, then the judged streams and creation times, then the user's places. For
// example, wall time 1000.5 with track clock 200.25 gives "#clock,800.2500". Returns whether the
// stream is still good after all writes.
bool FakeSimServer::writeTracks(const std::string& path, double servedTopKt) const
{
    const std::vector<ObjectTrack> all = tracks();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The wall time at 0 of the track clock: the feed's times (the service
    // stand-in's record, on the wall clock) are placed on the tracks' by it.
    out << vr::format("#clock,{:.4f}\n", platform::wallSeconds() - trackClockSeconds());
    out << motionjudge::streamsCsv(judgeStreams(all, servedTopKt, frameTimes(), stalls()), creationTimes(all));
    {
        std::lock_guard lock(mutex_);
        out << motionjudge::userPlacesCsv(userPlaces_);
    }
    return static_cast<bool>(out);
}

// Builds one stream per track. The frame times and the merged stalls are shared by all streams
// through a single pointer, and a stream gets a null pointer when there are none. The first sample
// of each stream is its creation place with a vertical speed of 0, and a missing removal time
// becomes -1.
std::vector<motionjudge::Stream> judgeStreams(const std::vector<ObjectTrack>& tracks, double servedTopKt,
                                              std::vector<double> frameTimes,
                                              std::optional<std::vector<motionjudge::Stall>> stalls)
{
    std::vector<motionjudge::Stream> out;
    std::shared_ptr<const std::vector<double>> frames;
    if (!frameTimes.empty()) frames = std::make_shared<const std::vector<double>>(std::move(frameTimes));
    std::shared_ptr<const std::vector<motionjudge::Stall>> stalled;
    if (stalls) stalled = std::make_shared<const std::vector<motionjudge::Stall>>(motionjudge::mergeStalls(*stalls));
    for (const ObjectTrack& t : tracks) {
        motionjudge::Stream s;
        s.name = std::to_string(t.objectId) + " " + t.atcId;
        s.title = t.title;
        s.removedAt = t.removedAt.value_or(-1.0);
        s.groundFt = t.groundAltitude;
        s.servedTopKt = servedTopKt;
        s.frameTimes = frames;
        s.stalls = stalled;
        const SIMCONNECT_DATA_INITPOSITION& c = t.created;
        s.seen.push_back({t.createdAt, c.Latitude, c.Longitude, c.Altitude, c.Heading, static_cast<double>(c.Airspeed),
                          0.0});
        constexpr double toDeg = 180.0 / 3.14159265358979323846;
        for (const ObjectTrack::Position& p : t.positions) {
            const AcPositionBlock& b = p.block;
            s.seen.push_back(
                {p.t, b.latitude, b.longitude, b.altitude, b.heading * toDeg, b.trueAirspeed, b.verticalSpeed});
        }
        out.push_back(std::move(s));
    }
    return out;
}

// One creation time per track, in the same order as the tracks, so it lines up with the output of
// judgeStreams.
std::vector<double> creationTimes(const std::vector<ObjectTrack>& tracks)
{
    std::vector<double> out;
    for (const ObjectTrack& t : tracks) out.push_back(t.createdAt);
    return out;
}

// --- world ---

UserAircraft FakeSimServer::user() const
{
    std::lock_guard lock(mutex_);
    return user_;
}

// User places are kept at most once a second. An update 0.4 s after the last kept place is not
// recorded, and one at 1.0 s is.
void FakeSimServer::setUser(const UserAircraft& user)
{
    std::lock_guard lock(mutex_);
    user_ = user;
    const double now = trackClockSeconds();
    if (options_.recordTracks && (userPlaces_.empty() || now - userPlaces_.back().t >= 1.0))
        userPlaces_.push_back({now, user.state.latitude, user.state.longitude, user.state.altitude});
}

std::vector<AiObject> FakeSimServer::aiObjects() const
{
    std::lock_guard lock(mutex_);
    std::vector<AiObject> out;
    for (const auto& [id, o] : objects_) out.push_back(o);
    return out;
}

std::optional<AiObject> FakeSimServer::aiObject(std::uint32_t id) const
{
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(id);
    if (it == objects_.end()) return std::nullopt;
    return it->second;
}

// A foreign aircraft is placed 0.01 degrees north of the user (about 1.1 km). Disconnects and
// restartTracks leave it out, and it gets no track.
void FakeSimServer::addForeignAircraft(std::uint32_t objectId, const std::string& atcId, double altAboveGround,
                                       double groundAltitude, bool onGround)
{
    std::lock_guard lock(mutex_);
    AiObject o;
    o.id = objectId;
    o.title = "Foreign traffic";
    o.atcId = atcId;
    o.latitude = user_.state.latitude + 0.01;
    o.longitude = user_.state.longitude;
    o.altAboveGround = altAboveGround;
    o.groundAltitude = groundAltitude;
    o.altitude = groundAltitude + altAboveGround;
    o.onGround = onGround;
    o.foreign = true;
    objects_[objectId] = o;
}

std::optional<std::uint32_t> FakeSimServer::subscription(const std::string& systemEvent) const
{
    std::lock_guard lock(mutex_);
    return eventIdLocked(systemEvent);
}

// --- triggers ---

bool FakeSimServer::sendAll(const std::vector<Bytes>& messages)
{
    std::lock_guard lock(clientMutex_);
    if (client_ == platform::net::invalidSocket) return messages.empty();
    for (const auto& m : messages) {
        if (!platform::net::sendAll(client_, m)) return false;
    }
    return true;
}

// Sends in slices of chunk bytes, which tests the client's reassembly of split packets. For
// example, 10 bytes with a chunk of 4 go out as 4, 4 and 2 bytes. A chunk of 0 sends everything at
// once.
bool FakeSimServer::sendRaw(const Bytes& bytes, std::size_t chunk)
{
    std::lock_guard lock(clientMutex_);
    if (client_ == platform::net::invalidSocket) return false;
    if (chunk == 0) chunk = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const std::size_t n = std::min(chunk, bytes.size() - at);
        if (!platform::net::sendAll(client_, std::span<const std::uint8_t>(bytes.data() + at, n))) return false;
    }
    return true;
}

bool FakeSimServer::sendEvent(const std::string& name, const std::function<Bytes(std::uint32_t)>& make)
{
    std::optional<std::uint32_t> id;
    {
        std::lock_guard lock(mutex_);
        id = eventIdLocked(name);
    }
    if (!id) return false;  // the simulator sends only what was subscribed
    return sendRaw(make(*id));
}

// The Frame event and the answers to frame-period requests go out in one batch. Returns false when
// the batch is empty, that is when Frame is not subscribed and no frame-period request exists.
bool FakeSimServer::sendFrame(float frameRate, float simSpeed)
{
    std::vector<Bytes> out;
    {
        std::lock_guard lock(mutex_);
        const auto id = eventIdLocked("Frame");
        if (id) {
            out.push_back(makeFrame(*id, frameRate, simSpeed));
            if (options_.recordTracks) frameTimes_.push_back(trackClockSeconds());
        }
        for (const auto& r : periodic_) {
            if (r.period == SIMCONNECT_PERIOD_VISUAL_FRAME || r.period == SIMCONNECT_PERIOD_SIM_FRAME)
                answerRequest(r, out);
        }
    }
    return !out.empty() && sendAll(out);
}

bool FakeSimServer::sendSim(bool running)
{
    return sendEvent("Sim", [&](std::uint32_t id) { return makeEvent(id, running ? 1 : 0); });
}

bool FakeSimServer::sendPositionChanged()
{
    return sendEvent("PositionChanged", [](std::uint32_t id) { return makeEvent(id, 0); });
}

// Either a filename message with a fixed path or a plain event, so both kinds of FlightLoaded
// reply can be tested.
bool FakeSimServer::sendFlightLoaded(bool asFilenameMessage)
{
    return sendEvent("FlightLoaded", [&](std::uint32_t id) {
        return asFilenameMessage ? makeFilename(id, "C:\\Users\\pilot\\Documents\\Prepar3D v5 Files\\flight.fxml")
                                 : makeEvent(id, 0);
    });
}

bool FakeSimServer::sendQuit()
{
    return sendRaw(makeQuit());
}

bool FakeSimServer::sendException(std::uint32_t exception, std::uint32_t sendId, std::uint32_t index)
{
    return sendRaw(makeException(exception, sendId, index));
}

bool FakeSimServer::sendAdded(std::uint32_t objectId, std::uint32_t objectType)
{
    return sendEvent("ObjectAdded", [&](std::uint32_t id) { return makeObjectAddRemove(id, objectId, objectType); });
}

bool FakeSimServer::sendRemoved(std::uint32_t objectId, std::uint32_t objectType)
{
    return sendEvent("ObjectRemoved", [&](std::uint32_t id) { return makeObjectAddRemove(id, objectId, objectType); });
}

// An empty by-type answer for the given request id, carrying DEF_GROUND_INFO and no entries.
bool FakeSimServer::sendEmptyByType(std::uint32_t requestId)
{
    return sendRaw(makeObjectData(9, requestId, 0, DEF_GROUND_INFO, 0, 0, 0, {}));
}

// Answers only SECOND-period requests. Returns true when there was nothing to send, even with no
// client connected.
bool FakeSimServer::tickSecond()
{
    std::vector<Bytes> out;
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : periodic_) {
            if (r.period == SIMCONNECT_PERIOD_SECOND) answerRequest(r, out);
        }
    }
    return sendAll(out);
}

// Without an ObjectRemoved subscription the held ids are still cleared and nothing is sent.
bool FakeSimServer::releaseRemovals()
{
    std::vector<Bytes> out;
    {
        std::lock_guard lock(mutex_);
        const auto ev = eventIdLocked("ObjectRemoved");
        for (auto id : heldRemovals_) {
            if (ev) out.push_back(makeObjectAddRemove(*ev, id, 2));
        }
        heldRemovals_.clear();
    }
    return sendAll(out);
}

// Sets closeRequest_ (1 for graceful, 2 for reset) and wakes serve, which drops the client on its
// own thread. It then waits up to 5 s for the drop, and returns at once when no client is
// connected.
void FakeSimServer::closeClient(bool graceful)
{
    std::unique_lock lock(clientMutex_);
    if (client_ == platform::net::invalidSocket) return;
    closeRequest_ = graceful ? 1 : 2;
    wake_.signal();
    clientCv_.wait_for(lock, std::chrono::seconds(5), [&] { return client_ == platform::net::invalidSocket; });
}

}  // namespace simstandin
