/*
 * Keeps per-stand slot records, which say which registration and callsigns used a stand in which
 * half hours of a week. Times are packed weekday-and-slot values, weekday 1 to 7 with 48 half-hour
 * slots a day, stepped with wrap-around by nextHalfHour and previousHalfHour. lf_emplaceSlotRecord
 * adds a record holding one half hour and returns its option index. lf_buildSlotRecords then walks
 * a run of half hours backwards from a start and spreads it over records A and B, a run that
 * crosses midnight being split between them, and names the callsign in both. Option index 0 marks
 * a record as disabled, and lookups by index never find it.
 */
#include "engine/slot_records.h"

#include <stdexcept>

#include "core/fmt.h"
#include "core/livery_services.h"
#include "core/log.h"
#include "engine/ac_records.h"

// The forward distance in half hours from the first time to the second within a 336-half-hour
// week. With weekdays 1 to 7 the raw difference stays within ±335, so one wrap is enough: day 7
// slot 47 to day 1 slot 0 gives -288 - 47 = -335, plus 336 is 1.
std::int32_t weekHalfHours(std::uint32_t day1, std::uint32_t slot1, std::uint32_t day2, std::uint32_t slot2)
{
    std::int32_t d = (static_cast<std::int32_t>(day2) - static_cast<std::int32_t>(day1)) * 48 +
                     static_cast<std::int32_t>(slot2) - static_cast<std::int32_t>(slot1);
    if (d < 0) d += 336;
    return d;
}

std::uint64_t nextHalfHour(std::uint64_t weekdayAndSlot)
{
    const std::uint32_t slot = slotOfPacked(weekdayAndSlot);
    const std::uint32_t weekday = weekdayOfPacked(weekdayAndSlot);
    // Slot 47 rolls over to slot 0 of the next weekday, and weekday 7 (or anything above) wraps to
    // 1.
    if (slot < 47) return packWeekdayAndSlot(weekday, slot + 1);
    return packWeekdayAndSlot(weekday >= 7 ? 1 : weekday + 1, 0);
}

std::uint64_t previousHalfHour(std::uint64_t weekdayAndSlot)
{
    const std::uint32_t slot = slotOfPacked(weekdayAndSlot);
    const std::uint32_t weekday = weekdayOfPacked(weekdayAndSlot);
    // Slot 0 steps back to slot 47 of the previous weekday, weekday 1 or below wrapping to 7.
    if (slot > 0) return packWeekdayAndSlot(weekday, slot - 1);
    return packWeekdayAndSlot(weekday <= 1 ? 7 : weekday - 1, 47);
}

StandUser standUserOf(const AcIdentity& ac)
{
    return StandUser{ac.aircraftId, ac.airline, ac.type, ac.registration, ac.callsign};
}

std::string withoutGhostMark(const std::string& callsign)
{
    // Only one trailing underscore is removed, so a callsign ending in two keeps one.
    if (!callsign.empty() && callsign.back() == '_') return callsign.substr(0, callsign.size() - 1);
    return callsign;
}

namespace {

SlotRecord* lf_recordWithIndex(std::vector<SlotRecord>& records, std::uint32_t optionIndex)
{
    // Index 0 never matches, so a disabled record cannot be found; when indexes repeat, the first
    // record with the index wins.
    if (optionIndex == 0) return nullptr;
    for (SlotRecord& r : records) {
        if (r.optionIndex == optionIndex) return &r;
    }
    return nullptr;
}

}  // namespace

std::optional<std::uint32_t> lf_emplaceSlotRecord(std::vector<SlotRecord>& records, const StandUser& identity,
                                                  std::uint32_t real, std::uint32_t weekday, std::uint32_t slot,
                                                  const std::string& callsign, const std::string& registration)
{
    // No record is made without a registration. Airline and type come from the database when the
    // registration is known there, the operator taking precedence over the airline.
    if (registration.empty()) return std::nullopt;
    const std::string cs = withoutGhostMark(callsign);
    std::bitset<48> single;
    single.set(slot);  // throws for a slot above 47
    std::string airl = identity.airline;
    std::string type = identity.type;
    if (const auto db = gf_findDbaseRecord(registration)) {
        airl = db->op.empty() ? db->airline : db->op;
        type = db->type;
    }
    // A duplicate counts only when its slots are exactly this one half hour, so a record that has
    // since grown through updateOptions does not block a new one.
    for (const SlotRecord& r : records) {
        if (r.reg == registration && r.weekday == weekday && r.slots == single && r.cs == cs) return std::nullopt;
    }
    SlotRecord r;
    r.airl = std::move(airl);
    r.type = std::move(type);
    r.reg = registration;
    r.cs = cs;
    r.slots = single;
    // Indexes continue from the last record's, starting at 1 for an empty list.
    r.optionIndex = records.empty() ? 1 : records.back().optionIndex + 1;
    r.weekday = weekday;
    r.source = 0;
    r.real = real;
    records.push_back(std::move(r));
    return records.back().optionIndex;
}

void lf_setSlotsForId(std::vector<SlotRecord>& records, std::uint32_t optionIndex, const std::string& callsign)
{
    const std::string cs = withoutGhostMark(callsign);
    // The first callsign fills cs, a different one fills cs2, and each later third callsign
    // overwrites cs2.
    if (cs.empty()) return;
    SlotRecord* r = lf_recordWithIndex(records, optionIndex);
    if (r == nullptr) return;
    if (r->cs.empty()) {
        r->cs = cs;
        return;
    }
    if (cs == r->cs || cs == r->cs2) return;
    r->cs2 = cs;
}

bool updateOptions(std::vector<SlotRecord>& records, std::vector<std::uint32_t>& slotNumbers,
                   std::uint32_t optionIndex)
{
    SlotRecord* r = lf_recordWithIndex(records, optionIndex);
    if (r == nullptr) return false;
    // Slots are consumed from the back. One above 47 throws and is logged, and it stays in the
    // vector with the entries before it, yet true is still returned; false means only that no
    // record has the index.
    try {
        while (!slotNumbers.empty()) {
            r->slots.set(slotNumbers.back());
            slotNumbers.pop_back();
        }
    } catch (const std::out_of_range& e) {
        logLine("{} exception:{}", "updateOptions", e.what());
    }
    return true;
}

bool updateOptionsWrapped(std::vector<SlotRecord>& records, std::vector<std::uint32_t>& slotNumbers,
                          std::uint32_t indexA, std::uint32_t indexB)
{
    try {
        SlotRecord* a = lf_recordWithIndex(records, indexA);
        if (a == nullptr) return false;
        // The vector holds slots newest first, so its back is the oldest. For a run from
        // lf_buildSlotRecords starting at slot 1 with count 4 the vector is [1,0,47,46]: A takes
        // 46 and 47 and stops, B takes 0, and slot 1 stays. A back of 0 sends the whole run to B,
        // and a run that never reaches 47 goes wholly into A.
        if (!slotNumbers.empty() && slotNumbers.back() != 0) {
            while (!slotNumbers.empty()) {
                const std::uint32_t slot = slotNumbers.back();
                a->slots.set(slot);
                slotNumbers.pop_back();
                if (slot == 47) break;  // a run across midnight goes on in B
            }
        }
        // B is looked up even when A took every slot, and if B is absent the call returns false.
        SlotRecord* b = lf_recordWithIndex(records, indexB);
        if (b == nullptr) return false;
        // The newest slot of the run (the vector's last) stays.
        while (slotNumbers.size() >= 2) {
            b->slots.set(slotNumbers.back());
            slotNumbers.pop_back();
        }
    } catch (const std::out_of_range& e) {
        logLine("{} exception:{}", "updateOptionsWrapped", e.what());
    }
    return true;
}

void lf_buildSlotRecords(std::vector<SlotRecord>& records, std::uint64_t startWeekdayAndSlot,
                         const std::string& callsign, std::uint32_t count, std::uint32_t indexA,
                         std::uint32_t indexB)
{
    std::vector<std::uint32_t> slotNumbers;
    slotNumbers.reserve(count);
    std::uint64_t at = startWeekdayAndSlot;
    // Each step goes one half hour back, so the list holds the count half hours that end at the
    // start.
    for (std::uint32_t i = 0; i < count; ++i) {
        slotNumbers.push_back(slotOfPacked(at));
        at = previousHalfHour(at);
    }
    updateOptionsWrapped(records, slotNumbers, indexA, indexB);
    lf_setSlotsForId(records, indexA, callsign);
    lf_setSlotsForId(records, indexB, callsign);
}

bool slotMatches(std::uint32_t weekday, std::uint32_t slot, const std::string& registration,
                 const SlotRecord& record)
{
    // Only in-use real records (real equal to 1) with the same weekday and registration count.
    if (record.optionIndex == 0 || record.weekday != weekday || record.real != 1) return false;
    if (record.reg != registration) return false;
    // The half hour on either side counts too, wrapping within the same day's bits: slot 0 also
    // tests 47 and 1.
    return record.slots.test(slot) || record.slots.test((slot + 47) % 48) || record.slots.test((slot + 1) % 48);
}
