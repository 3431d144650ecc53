/*
 * Searches the airport's stands for several purposes: the nearest free stand for a live aircraft,
 * a stand to record for a half hour by kind and size, and stands to fill with parked aircraft from
 * slot records. It also keeps the wanted stand count and the per-aircraft slot marks. Stands are
 * the worker's vector `stands`, handed out read-only and made writable through lf_mutableStand
 * when radius, assigned or neighbourTaken change. Slot records live in each stand's options,
 * option index 0 meaning disabled. lf_searchStands sets assigned and neighbourTaken as it goes, so
 * stands early in the vector win over their neighbours.
 */
#include "engine/stand_search.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <random>

#include <gsl/narrow>

#include "core/airport_services.h"
#include "core/app_services.h"
#include "core/fmt.h"
#include "core/livery_services.h"
#include "core/log.h"
#include "core/options.h"
#include "core/random.h"
#include "core/run_state.h"
#include "engine/ac_records.h"
#include "engine/live_parking.h"
#include "engine/slot_records.h"
#include "simlink/user_aircraft.h"

namespace {

Stand& lf_mutableStand(const Stand& s)
{
    return const_cast<Stand&>(s);  // the vector is the worker's; `stands` only hands it out read-only
}

LatLon lf_standAt(const Stand& s)
{
    return {s.latitude, s.longitude};
}

// A degree of latitude is 60 nm on our sphere and no two points are nearer than
// their latitudes are apart: farther than `reach` in latitude alone needs no
// distance (the margin covers rounding).
bool lf_beyondInLatitude(double latA, double latB, double reach)
{
    // Latitudes 0.01 degrees apart are at least 0.6 nm apart, so with a reach of 0.5 nm the stand
    // is skipped without computing a distance.
    return std::fabs(latA - latB) * 60.0 > reach * (1.0 + 1e-9);
}

// A rounded count checked to fit 32 bits before it is narrowed (a NaN fails too).
std::int32_t lf_roundedCount(double value)
{
    const double k = std::round(value);
    if (!(k >= -2147483648.0 && k <= 2147483647.0)) throw gsl::narrowing_error{};
    return static_cast<std::int32_t>(k);
}

// A stand is taken for the half hour when any in-use record of that weekday has the slot's bit
// set.
bool lf_slotUsed(const Stand& s, std::uint32_t weekday, std::uint32_t slot)
{
    return std::any_of(s.options.begin(), s.options.end(), [&](const SlotRecord& r) {
        return r.optionIndex != 0 && r.weekday == weekday && r.slots.test(slot);
    });
}

// k scores how closely the stand's size fits the aircraft, lower being better; nameMatch is 1 when
// a record on the stand names the aircraft.
struct Candidate {
    std::size_t stand = 0;  // index in `stands`; the result is found again by the stand's name
    std::int32_t k = 0;
    std::int32_t nameMatch = 0;
};

}  // namespace

// Returns the first stand with the name, so with duplicate names the first always wins.
Stand* findStandByName(const std::string& name)
{
    for (const Stand& s : stands) {
        if (s.name == name) return &lf_mutableStand(s);
    }
    return nullptr;
}

std::string nearestStandAirport(const LatLon& position)
{
    const auto snapshot = standSnapshot();
    // There is no answer without stands, or while the user is not on the ground.
    if (snapshot->entries.empty() || !userOnGround.load()) return {};
    std::lock_guard lock(snapshot->memoryMutex);
    // A position within 1e-8 degrees of the last one asked returns the remembered name without
    // searching, an empty name included.
    if (snapshot->remembered && std::fabs(snapshot->rememberedLat - position.lat) <= 1e-8 &&
        std::fabs(snapshot->rememberedLon - position.lon) <= 1e-8)
        return snapshot->rememberedName;
    double best = nm55m;
    const StandSnapshot::Entry* nearest = nullptr;
    // Only stands within nm55m count. With <=, a later stand at equal distance replaces an earlier
    // one.
    for (const auto& e : snapshot->entries) {
        if (lf_beyondInLatitude(e.latitude, position.lat, best)) continue;
        const double d = distanceNm(position, {e.latitude, e.longitude});
        if (d <= best) {
            best = d;
            nearest = &e;
        }
    }
    snapshot->remembered = true;
    snapshot->rememberedLat = position.lat;
    snapshot->rememberedLon = position.lon;
    snapshot->rememberedName = nearest ? nearest->name : std::string();
    return snapshot->rememberedName;
}

bool slotRecordMatchesName(const std::string& callsign, const AcIdentity& identity, const SlotRecord& record)
{
    // Only in-use real records match, by either callsign, or otherwise by both airline and type.
    if (record.optionIndex == 0 || record.real != 1) return false;
    if (record.cs == callsign || record.cs2 == callsign) return true;
    return record.airl == identity.airline && record.type == identity.type;
}

Stand* findFreeStandNear(const LatLon& position, const AcIdentity& aircraft, double maxDistance, bool useRecords)
{
    double best = 900.0;
    double recordBest = 900.0;
    const Stand* taken = nullptr;
    const Stand* tooSmall = nullptr;
    const Stand* recordMatched = nullptr;
    // The latitude prefilter uses the wider of maxDistance and nm85m when records are used, since
    // record matches may lie farther away.
    const double reach = std::max(maxDistance, useRecords ? nm85m : 0.0);
    for (const Stand& s : stands) {
        if (standTakenByOther(s, aircraft.aircraftId) || lf_beyondInLatitude(s.latitude, position.lat, reach)) continue;
        const double d = distanceNm(position, lf_standAt(s));
        // A stand is too small when the aircraft's half wingspan exceeds its radius by more than
        // nm1m8; such a stand is taken only within nm20m.
        const bool tooLarge = aircraft.halfWingspan - s.radius > nm1m8;
        if (d <= maxDistance && d < best) {
            if (tooLarge && d > nm20m) continue;
            taken = &s;
            tooSmall = tooLarge ? &s : nullptr;
            best = d;
            // Once any stand within maxDistance is found, record matches stop being collected,
            // since the nearest stand wins over them.
            useRecords = false;
        } else if (useRecords && d <= nm85m && d < recordBest && !tooLarge && !aircraft.callsign.empty() &&
                   std::any_of(s.options.begin(), s.options.end(), [&](const SlotRecord& r) {
                       return slotRecordMatchesName(aircraft.callsign, aircraft, r);
                   })) {
            recordMatched = &s;
            recordBest = d;
        }
    }
    // The nearest stand within reach wins, and a record match is used only when none was found.
    const Stand* result = taken ? taken : recordMatched;
    if (result == nullptr) return nullptr;
    // Helipads only for Rotorcraft and Rotorcraft only on helipads (the nearest stand decides).
    if (result->heli != (aircraft.category == AcCategory::Rotorcraft)) return nullptr;
    Stand& chosen = lf_mutableStand(*result);
    // A winning stand that is too small is enlarged to the aircraft's half wingspan less nm1m and
    // counted as a stand update; the panel is repainted only when its count differs.
    if (result == tooSmall) {
        chosen.radius = aircraft.halfWingspan - nm1m;
        chosen.radiusChange = true;
        ++standUpdateCount;
        StatusPanel& panel = statusPanel();
        if (panel.standUpdates.load() != static_cast<std::int32_t>(standUpdateCount)) {
            panel.standUpdates = static_cast<std::int32_t>(standUpdateCount);
            repaintStatusPanel();
        }
    }
    return &chosen;
}

namespace {

// The two collectors of the free-stand search over the stands of one kind.
template <class Pred>
void lf_collect(std::vector<Candidate>& candidates, Pred inSet, std::uint32_t weekday, std::uint32_t slot,
                const AcIdentity& id, bool anySize)
{
    // bestK starts at 100, so worse fits are never listed. Each stand no worse than the best so
    // far is listed and tightens the bar, so the list may still hold earlier, worse stands, which
    // the later sort moves back.
    std::int32_t bestK = 100;
    const double hw = id.halfWingspan;
    // The step that divides the spare radius depends on whether the half wingspan is at or below
    // the first threshold.
    const double step = hw <= 0.009611230689557531 ? 0.00755939524838013 : 0.011339092872570195;
    for (std::size_t i = 0; i < stands.size(); ++i) {
        const Stand& s = stands[i];
        if (!inSet(s) || lf_slotUsed(s, weekday, slot)) continue;
        std::int32_t k = 0;
        if (anySize) {
            // In the any-size pass, k is the rounded absolute size difference, and a too-small
            // stand is allowed.
            k = lf_roundedCount(std::fabs(hw - s.radius));
        } else {
            // The strict pass allows a stand up to nm1m8 smaller than the half wingspan. That
            // gives a zero or negative k, which ranks ahead of stands with spare room.
            if (hw - s.radius > nm1m8) continue;
            k = lf_roundedCount((s.radius - hw) / step);
        }
        if (k > bestK) continue;
        bestK = k;
        const bool match = !id.callsign.empty() && std::any_of(s.options.begin(), s.options.end(), [&](const auto& r) {
            return slotRecordMatchesName(id.callsign, id, r);
        });
        candidates.push_back({i, k, match ? 1 : 0});
    }
}

template <class Pred>
void lf_pass(std::vector<Candidate>& candidates, Pred inSet, std::uint32_t weekday, std::uint32_t slot,
             const AcIdentity& id)
{
    // A pass fills the list only when earlier passes found nothing, so the order of lf_pass calls
    // sets the preference between kinds of stand. Within a kind, strict fits come before any-size
    // ones.
    if (!candidates.empty()) return;
    lf_collect(candidates, inSet, weekday, slot, id, false);
    if (candidates.empty()) lf_collect(candidates, inSet, weekday, slot, id, true);
}

}  // namespace

Stand* lf_findStandForSlot(std::uint64_t weekdayAndSlot, const AcIdentity& identity, bool retry)
{
    const std::uint32_t weekday = weekdayOfPacked(weekdayAndSlot);
    const std::uint32_t slot = slotOfPacked(weekdayAndSlot);
    std::vector<Candidate> c;
    const auto helipad = [](const Stand& s) { return s.heli; };
    const auto ramp = [](const Stand& s) { return s.ramp; };
    // Gates are stands that are neither cargo, helipad nor ramp; plain ramps are ramps that are
    // neither cargo nor helipads.
    const auto gate = [](const Stand& s) { return !s.cargo && !s.heli && !s.ramp; };
    const auto plainRamp = [](const Stand& s) { return !s.cargo && !s.heli && s.ramp; };
    // Rotorcraft try helipads, then any ramp. Cargo aircraft try cargo stands, then any
    // non-helipad. Light, Buzjets and PVT aircraft try plain ramps only.
    if (identity.category == AcCategory::Rotorcraft) {
        lf_pass(c, helipad, weekday, slot, identity);
        lf_pass(c, ramp, weekday, slot, identity);
    } else if (identity.cargo) {
        lf_pass(c, [](const Stand& s) { return s.cargo && !s.heli; }, weekday, slot, identity);
        lf_pass(c, [](const Stand& s) { return !s.heli; }, weekday, slot, identity);
    } else if (identity.category == AcCategory::Light || identity.category == AcCategory::Buzjets ||
               identity.airline == "PVT") {
        lf_pass(c, plainRamp, weekday, slot, identity);
    } else {
        // Gates come first at a park airport whose code starts with K. Elsewhere they come first
        // when the random draw is 10 or more out of 100, about nine times in ten.
        const bool gatesFirst =
            airportServices().parkAirport().code.starts_with("K") || tlRandomEngine()() % 100 >= 10;
        if (gatesFirst) {
            lf_pass(c, gate, weekday, slot, identity);
            lf_pass(c, plainRamp, weekday, slot, identity);
        } else {
            lf_pass(c, plainRamp, weekday, slot, identity);
            lf_pass(c, gate, weekday, slot, identity);
        }
    }
    if (c.empty()) {
        // On an airport with at most ten stands and retry set, the next half hour is tried once;
        // the inner call passes false, so it cannot recurse further.
        if (retry && stands.size() <= 10) return lf_findStandForSlot(nextHalfHour(weekdayAndSlot), identity, false);
        return nullptr;
    }
    // Name matches come first, then lower k. The shuffle makes the pick among candidates equal in
    // both random.
    std::shuffle(c.begin(), c.end(), tlRandomEngine());
    std::sort(c.begin(), c.end(), [](const Candidate& a, const Candidate& b) {
        if (a.nameMatch != b.nameMatch) return a.nameMatch > b.nameMatch;
        return a.k < b.k;
    });
    // The winner is found again by name, so when names repeat, the first stand of that name is
    // returned.
    return findStandByName(stands[c.front().stand].name);
}

std::size_t lf_liveIdsNear(const std::vector<std::uint32_t>& neighbourIds, const Stand& candidate,
                           const AcIdentity& aircraft)
{
    // Returns the position in neighbourIds of the first neighbour stand whose aircraft is too
    // close, or the list's size when none is. The first live aircraft found with that stand id
    // counts only while it is parked or pushing back, active, and of another callsign.
    for (std::size_t i = 0; i < neighbourIds.size(); ++i) {
        const std::uint32_t id = neighbourIds[i];
        const auto parked = std::find_if(liveAircraft.begin(), liveAircraft.end(),
                                         [id](const LiveAc& a) { return a.standId == id; });
        if (parked == liveAircraft.end()) continue;
        if (parked->phase != AcPhase::parked && parked->phase != AcPhase::pushing_back) continue;
        if (parked->simState != SimState::active || parked->callsign == aircraft.callsign) continue;
        const Stand* neighbour = findStandById(id);
        // A neighbour stand that cannot be found, or one at latitude and longitude both 0, is
        // skipped.
        if (neighbour == nullptr || (neighbour->latitude == 0.0 && neighbour->longitude == 0.0)) continue;
        // Too close means within 1.1 times the sum of the two half wingspans.
        const double reach = (gf_halfWingspan(parked->type) + gf_halfWingspan(aircraft.type)) * 1.1;
        if (reach >= distanceNm(lf_standAt(*neighbour), lf_standAt(candidate))) return i;
    }
    return neighbourIds.size();
}

bool lf_markIdInSlot(std::uint64_t weekdayAndSlot, std::uint32_t aircraftId, bool force)
{
    // Keeps one mark per aircraft. Without force, a mark from this half hour or the two before it
    // refuses the call and is kept; otherwise the mark moves to this half hour. With a mark at 47
    // and the current slot 1, (1 + 48 - 47) % 48 = 2, so the call returns false.
    const std::uint32_t slot = slotOfPacked(weekdayAndSlot);
    for (SlotMark& m : slotMarks) {
        if (m.aircraftId != aircraftId) continue;
        if (!force && (slot + 48 - m.slot) % 48 < 3) return false;
        m.slot = slot;
        return true;
    }
    slotMarks.push_back({aircraftId, slot});
    return true;
}

void lf_searchForCoupledCsAroundThisTime(std::uint64_t weekdayAndSlot, AcIdentity& identity)
{
    try {
        // Heavies look 14 half hours either side and others 10, clipped to the same day's slots 0
        // to 47 without wrapping.
        const std::int32_t window = identity.category == AcCategory::Heavy ? 14 : 10;
        const std::uint32_t weekday = weekdayOfPacked(weekdayAndSlot);
        const std::int32_t slot = static_cast<std::int32_t>(slotOfPacked(weekdayAndSlot));
        const std::int32_t from = std::max(slot - window, 0);
        const std::int32_t to = std::min(slot + window, 47);
        const std::string cs = withoutGhostMark(identity.callsign);
        for (const Stand& s : stands) {
            for (const SlotRecord& r : s.options) {
                if (r.optionIndex == 0 || r.weekday != weekday) continue;
                bool inWindow = false;
                for (std::int32_t i = from; i <= to && !inWindow; ++i) inWindow = r.slots.test(static_cast<std::size_t>(i));
                // The first in-use record of this weekday that has a bit in the window, the same
                // airline, and either callsign equal to the aircraft's (ghost mark removed)
                // supplies both coupled callsigns.
                if (!inWindow || r.airl != identity.airline || (r.cs != cs && r.cs2 != cs)) continue;
                identity.coupledCs = r.cs;
                identity.coupledCs2 = r.cs2;
                return;
            }
        }
    } catch (const std::exception& e) {
        logLine("{}: {}", "lf_searchForCoupledCsAroundThisTime", e.what());
    }
}

std::uint32_t lf_countStaticsInSlot(bool updateAge)
{
    const std::uint64_t now = currentSlotAndWeekday.load();
    std::uint32_t count = 0;
    std::int64_t sum = 0;
    for (const SimAc& st : staticAircraft) {
        // Statics being removed still count as in the slot.
        if (st.simState != SimState::active && st.simState != SimState::removingfromsim) continue;
        ++count;
        if (!updateAge) continue;
        sum += weekAge(st.birthDay, st.birthSlot, now);  // across Monday 00:00 too
    }
    if (updateAge && !WEEK.get()) {
        // The sum is in half hours, so dividing by 2 x count gives hours. The panel changes only
        // when the value differs and WEEK is off.
        const float hours = count == 0 ? 0.0f : static_cast<float>(static_cast<double>(sum) / (2.0 * count) + 0.5);
        StatusPanel& panel = statusPanel();
        if (panel.averageStaticAgeHours.load() != hours) {
            panel.averageStaticAgeHours = hours;
            repaintStatusPanel();
        }
    }
    return count;
}

namespace {

bool lf_nameIn(const std::string& name, const std::set<std::string>& names)
{
    // A name also counts when it is present with the ghost mark added; an empty name never counts.
    return !name.empty() && (names.count(name) > 0 || names.count(name + "_") > 0);
}

bool lf_same(const std::string& a, const std::string& b)
{
    return !a.empty() && a == b;
}

// The record's aircraft is placed, planned, parked live or already used.
bool lf_inPlay(const SlotRecord& r)
{
    if (!r.reg.empty() && std::any_of(parkingSelections.begin(), parkingSelections.end(),
                                      [&](const ParkingSelection& p) { return p.registration == r.reg; }))
        return true;
    if (lf_nameIn(r.cs, usedNames) || lf_nameIn(r.cs2, usedNames)) return true;
    for (const SimAc& st : staticAircraft) {
        if (lf_same(st.coupledCs, r.cs) || lf_same(st.coupledCs, r.cs2) || lf_same(st.registration, r.reg)) return true;
    }
    for (const ParkingSelection& p : parkingSelections) {
        if (lf_same(p.flightA, r.cs) || lf_same(p.flightA, r.cs2) || lf_same(p.flightB, r.cs) ||
            lf_same(p.flightB, r.cs2))
            return true;
    }
    for (const LiveParkedEntry& e : liveParkedList) {
        if (lf_same(e.callsign, r.cs) || lf_same(e.callsign, r.cs2)) return true;
    }
    // An active static with source 0 counts when its callsign is the record's with an asterisk
    // added, or when its second coupled callsign matches.
    for (const SimAc& st : staticAircraft) {
        if (st.simState != SimState::active || st.source != 0) continue;
        if (lf_same(st.callsign, r.cs + "*") || lf_same(st.callsign, r.cs2 + "*") ||
            lf_same(st.coupledCs2, r.cs) || lf_same(st.coupledCs2, r.cs2))
            return true;
    }
    return false;
}

bool lf_staticTooCloseOnNeighbour(const Stand& s, const SlotRecord& r)
{
    for (const SimAc& st : staticAircraft) {
        if (st.simState != SimState::active || st.standId == 0) continue;
        if (std::find(s.conflictingStands.begin(), s.conflictingStands.end(), st.standId) ==
            s.conflictingStands.end())
            continue;
        // A static is too close when the two half wingspans together exceed its distance from this
        // stand.
        if (gf_halfWingspan(r.type) + gf_halfWingspan(st.type) > distanceNm(st.position, lf_standAt(s))) return true;
    }
    return false;
}

bool lf_preferA(const Stand& s, const SlotRecord& r, std::uint32_t slot)
{
    // True without a second callsign. Otherwise true when the record continues into the next half
    // hour; at slot 47, that means a record on the next weekday (7 wrapping to 1) with the same
    // airline and type and slot 0 set.
    if (r.cs2.empty()) return true;
    if (slot < 47) return r.slots.test(slot + 1);
    const std::uint32_t nextDay = r.weekday >= 7 ? 1 : r.weekday + 1;
    return std::any_of(s.options.begin(), s.options.end(), [&](const SlotRecord& o) {
        return o.optionIndex != 0 && o.weekday == nextDay && o.airl == r.airl && o.type == r.type && o.slots.test(0);
    });
}

}  // namespace

void lf_searchStands(std::uint64_t weekdayAndSlot, std::uint32_t mode, std::int32_t offset,
                     std::vector<ParkingSelection>& plan)
{
    try {
        // The search goes offset half hours back, stepping days back as needed: slot 3 with offset
        // 5 on weekday 1 gives slot 46 of weekday 7.
        std::int64_t slot = static_cast<std::int64_t>(slotOfPacked(weekdayAndSlot)) - offset;
        std::int64_t weekday = weekdayOfPacked(weekdayAndSlot);
        while (slot < 0) {
            slot += 48;
            weekday = weekday <= 1 ? 7 : weekday - 1;
        }
        const auto searchSlot = static_cast<std::size_t>(slot);
        const auto searchDay = static_cast<std::uint32_t>(weekday);
        std::vector<std::uint32_t> indexes;
        for (const Stand& cs : stands) {
            if (cs.reserved || cs.assigned) continue;
            Stand& s = lf_mutableStand(cs);
            indexes.clear();
            for (const SlotRecord& r : s.options) {
                if (r.optionIndex == 0) continue;
                // Mode 1 takes only real records, mode 0 only non-real ones, and any other mode
                // both; with WEEK on, the weekday is ignored.
                if ((mode == 1 && r.real != 1) || (mode == 0 && r.real != 0)) continue;
                if (!WEEK.get() && r.weekday != searchDay) continue;
                if (!r.slots.test(searchSlot)) continue;
                if (s.heli && !HELICOPTERS.get()) continue;
                if (s.neighbourTaken) continue;
                if (lf_staticTooCloseOnNeighbour(s, r)) continue;
                indexes.push_back(r.optionIndex);
            }
            if (indexes.empty()) continue;
            std::uint32_t chosen = 0;
            // With several records, one that matches a static already on the stand by starred
            // callsign, airline and type is kept; otherwise a random one is taken.
            if (indexes.size() > 1) {
                for (const SimAc& st : staticAircraft) {
                    if (st.standId != s.sid || chosen != 0) continue;
                    for (const SlotRecord& r : s.options) {
                        if (std::find(indexes.begin(), indexes.end(), r.optionIndex) == indexes.end()) continue;
                        if ((st.callsign == r.cs + "*" || (!r.cs2.empty() && st.callsign == r.cs2 + "*")) &&
                            st.airline == r.airl && st.type == r.type) {
                            chosen = r.optionIndex;
                            break;
                        }
                    }
                }
                if (chosen == 0) std::shuffle(indexes.begin(), indexes.end(), tlRandomEngine());
            }
            if (chosen == 0) chosen = indexes.front();
            const auto rec = std::find_if(s.options.begin(), s.options.end(),
                                          [chosen](const SlotRecord& r) { return r.optionIndex == chosen; });
            // A record whose aircraft is already in play is disabled by setting its index to 0,
            // which also hides it from later searches, and the stand stays unfilled this time.
            if (lf_inPlay(*rec)) {
                rec->optionIndex = 0;
                continue;
            }
            plan.push_back(ParkingSelection{0, 1, s.sid, offset, rec->airl, rec->type, rec->cs, rec->cs2, rec->reg,
                                            lf_preferA(s, *rec, static_cast<std::uint32_t>(searchSlot))});
            // Marking the stand assigned and its conflicting neighbours taken keeps later stands
            // in this scan, and later searches while the flags stay set, from using them.
            s.assigned = true;
            for (std::uint32_t n : s.conflictingStands) {
                if (Stand* neighbour = findStandById(n)) neighbour->neighbourTaken = true;
            }
        }
    } catch (const std::exception& e) {
        // Any exception ends the scan; the plan keeps what was added before it.
        logLineMarked("{}: day: {}, offset {}: {}", "lf_searchStands",
                                 vr::format("[{},{}]", weekdayOfPacked(weekdayAndSlot), slotOfPacked(weekdayAndSlot)),
                                 offset, e.what());
    }
}

std::uint32_t lf_updateStandCount()
{
    StatusPanel& panel = statusPanel();
    const std::int32_t maxPark = MAX_PARK_SEL.get();
    // A maximum of 0 or less wants no stands, and the panel shows the configured percentage.
    if (maxPark <= 0) {
        panel.wantedStands = 0;
        panel.wantedPercentage = parking_percentage.get();
        repaintStatusPanel();
        return 0;
    }
    const std::int32_t custom = CUSTOM_PARKING_PERCENTAGE.get();
    // A custom percentage of 0 or more overrides the general one.
    const double p = custom >= 0 ? custom : parking_percentage.get();
    const std::size_t n = stands.size();
    std::int32_t wanted = 1;
    // With one stand, or two or three at under 50 percent, one stand is wanted; otherwise the
    // rounded share. For example, 40 stands at 25 percent give 10, before the cap by the maximum.
    if (n > 1 && (n > 3 || p >= 50)) wanted = lf_roundedCount(p * static_cast<double>(n) / 100.0);
    const std::int32_t result = std::min(maxPark, wanted);
    panel.wantedStands = result;
    // The shown percentage is of the capped count: 1 of 3 stands shows 33.
    panel.wantedPercentage = n < 1 ? 0 : lf_roundedCount(result * 100.0 / static_cast<double>(n));
    repaintStatusPanel();
    // A share that rounds to 0 returns 0, and the result is never below 0.
    return static_cast<std::uint32_t>(std::max(result, 0));
}

namespace {

bool lf_keyMatches(const SlotKey& key, const SlotRecord& r)
{
    return r.weekday == key.weekday && r.reg == key.reg && r.airl == key.airl && r.type == key.type;
}

// Tests bits from `from` down to `down`, both included.
bool lf_anyBit(const SlotRecord& r, std::int32_t from, std::int32_t down)
{
    for (std::int32_t i = from; i >= down; --i) {
        if (r.slots.test(static_cast<std::size_t>(i))) return true;
    }
    return false;
}

}  // namespace

bool lf_slotPredicateA(const SlotKey& key, std::int32_t window, const SlotRecord& record)
{
    if (!lf_keyMatches(key, record)) return false;
    const auto slot = static_cast<std::int32_t>(key.slot);
    // Looks back over window half hours before the key's slot, clipped at 0: slot 5 with window 10
    // tests slots 0 to 5.
    return lf_anyBit(record, slot, std::max(slot - window, 0));
}

bool lf_slotPredicateB(const SlotKey& key, std::int32_t window, const SlotRecord& record)
{
    if (!lf_keyMatches(key, record)) return false;
    // Tests the last window plus one half hours of the record's day: window 3 tests slots 44 to
    // 47.
    return lf_anyBit(record, 47, std::max(47 - window, 0));
}
