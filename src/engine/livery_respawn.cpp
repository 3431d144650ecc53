/*
 * Records where a live aircraft stands now as its new front sample, marks it for a livery respawn
 * and queues its object for removal, so the record stays and is later sent again from that place.
 */
#include "engine/livery_respawn.h"

#include <cmath>
#include <exception>

#include "core/fmt.h"
#include "core/geodesy.h"
#include "core/log.h"
#include "engine/ac_records.h"
#include "engine/adding_stack.h"
#include "engine/timed_queues.h"

void liveryRespawn(LiveAc& ac)
{
    try {
        const AcPositionBlock& pb = ac.posBlock;
        // The new sample starts as a copy of the front one, so the fields not set below carry
        // over.
        PositionSample n = ac.samples.empty() ? PositionSample{} : ac.samples.front();
        if (ac.phase != AcPhase::parked) {
            n.latitude = pb.latitude;
            n.longitude = pb.longitude;
            n.altitude = pb.altitude;
            n.bank = pb.bank;
            if (!ac.samples.empty()) {
                PositionSample& s0 = ac.samples.front();
                // A front sample within 1e-8 degrees of the block's place is marked stationary.
                if (std::fabs(s0.latitude - pb.latitude) <= 1e-8 && std::fabs(s0.longitude - pb.longitude) <= 1e-8)
                    s0.stationary = true;
            }
        } else {
            // Parked: only the front sample is kept, turned to the block's heading in degrees.
            if (ac.samples.size() > 1) ac.samples.resize(1);
            if (!ac.samples.empty()) {
                ac.samples.front().stationary = true;
                ac.samples.front().track = pb.heading * geo::radToDeg;
            }
            n.stationary = true;
        }
        // Due on the next tick, ahead of every other sample.
        n.dueTick = tickCounter.load() + 1;
        ac.samples.push_front(n);
        ac.simState = SimState::liveryrespawn;
        ac.respawnHeading = pb.heading;
        // Without an object nothing is queued, but the state set above stays.
        if (ac.objectId == 0) {
            logLineMarked("{} removing act {} with objectid=0 ?", "liveryRespawn", acDescription(ac));
            return;
        }
        // Pushed here, not through removeAircraftFromSim: the confirmation must
        // return the record to the buffer, not erase it.
        removalDeque.push_back(ac.objectId);
    } catch (const std::exception& e) {
        logLine("{}: {}", "liveryRespawn", e.what());
    }
}
