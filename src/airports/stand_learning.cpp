/*
 * Learns when aircraft stand at which stands, keeping each stand's options (registration or
 * callsign, weekday, half-hour slots), and saves the loaded airport's learned file. Real sightings
 * (lt_addStandOption) and soft ones (addStandOptionPT) both go through lf_addOption, which finds
 * the stand, looks for a matching option and then sets a slot, extends a running stay through
 * fitsTimeSlot or makes a new option. Each stand's seenReal and seenSoft maps, keyed by aircraft
 * id, carry an aircraft's last option, weekday and half hour from one call to the next. Accepted
 * updates raise standUpdateCount, which saveAirportFile reports and resets after writing the
 * stands through writeParkpositions.
 */
#include "airports/stand_learning.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "airports/learned_merge.h"
#include "airports/park_airports.h"
#include "airports/stand_file.h"
#include "core/app_services.h"
#include "core/fmt.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/time.h"
#include "core/utils.h"
#include "engine/slot_records.h"
#include "platform/fs_path.h"

// Heap-allocated and never destroyed. saveAirportFile takes the name, publisher, altitude and
// reference of the file it writes from here.
LoadedAirport& loadedAirport = *new LoadedAirport;

namespace {

// An option with that index on the weekday (the one a stay went on in).
bool lf_option(const std::vector<SlotRecord>& options, std::uint32_t index, std::uint32_t weekday)
{
    // True when any option has both that index and that weekday.
    return std::any_of(options.begin(), options.end(),
                       [&](const SlotRecord& r) { return r.optionIndex == index && r.weekday == weekday; });
}

void lf_countUpdate()
{
    // Shared with saveAirportFile, which shows the count in its message and resets it to 0.
    ++standUpdateCount;
    StatusPanel& panel = statusPanel();
    const auto shown = static_cast<std::int32_t>(standUpdateCount);
    // exchange stores the new count and returns the old one, so the panel is repainted only when
    // the shown number changes.
    if (panel.standUpdates.exchange(shown) != shown) repaintStatusPanel();
}

// A new option for the key with the current half hour; the aircraft's entry
// points to it when one was made.
bool lf_newOption(Stand& stand, std::unordered_map<std::uint32_t, StandSighting>& seen, const LearnedAircraft& ac,
                  const std::string& key, std::uint32_t real, std::uint32_t weekday, std::uint32_t slot)
{
    // Gives the new option's index, or nothing when no option was made. The aircraft's entry is
    // then pointed at that option and half hour, so the next sighting can extend it.
    const std::optional<std::uint32_t> index =
        lf_emplaceSlotRecord(stand.options, ac.names, real, weekday, slot, ac.names.callsign, key);
    if (!index) return false;
    seen[ac.names.aircraftId] = {*index, weekday, slot};
    return true;
}

bool lf_addOption(std::uint32_t standId, const LearnedAircraft& ac, std::uint64_t weekdayAndSlot, bool direct,
                  std::uint32_t real)
{
    const std::uint32_t weekday = weekdayOfPacked(weekdayAndSlot);
    const std::uint32_t slot = slotOfPacked(weekdayAndSlot);
    try {
        // The registration is preferred and the callsign is the fallback; with neither, nothing is
        // learned.
        const std::string& key = ac.names.registration.empty() ? ac.names.callsign : ac.names.registration;
        if (key.empty()) return false;
        Stand* stand = findStandById(standId);
        if (stand == nullptr) return false;
        // Real and soft sightings keep separate stay records.
        auto& seen = real == 1 ? stand->seenReal : stand->seenSoft;
        SlotRecord* found = nullptr;
        for (SlotRecord& r : stand->options) {
            // A candidate option must be in play, on the same weekday, for the same key, and
            // equally real or soft.
            if (r.optionIndex == 0 || r.weekday != weekday || r.reg != key || r.real != real) continue;
            if (r.source == 1) {
                // When the airport's option does hold the slot, the search goes on and the
                // sighting is still learned.
                if (!r.slots.test(slot)) return false;  // the airport's own file says otherwise
            } else if (found == nullptr) {
                // The first matching learned option is the one updated.
                found = &r;
            }
        }
        if (found == nullptr) {
            // A stay that began on the previous weekday goes on in a new option
            // of this weekday holding the half hours of the stay since midnight.
            auto it = direct ? seen.end() : seen.find(ac.names.aircraftId);
            if (it != seen.end() && it->second.weekday != weekday &&
                fitsTimeSlot(weekdayAndSlot, stand->options, it->second.optionIndex, it->second, ac, key, real)) {
                // fitsTimeSlot points the entry at the option it made on the new weekday. If no
                // option was made, the entry still names the previous weekday's option, this check
                // fails, and nothing is counted.
                if (!lf_option(stand->options, it->second.optionIndex, weekday)) return false;
            } else if (!lf_newOption(*stand, seen, ac, key, real, weekday, slot)) {
                return false;
            }
        } else if (found->slots.test(slot)) {
            return false;  // nothing to add
        } else if (direct) {
            // A direct sighting only sets the half hour and does not touch the stay record.
            found->slots.set(slot);
        } else {
            auto it = seen.find(ac.names.aircraftId);
            if (it == seen.end()) {
                if (!lf_newOption(*stand, seen, ac, key, real, weekday, slot)) return false;
            } else {
                StandSighting& entry = it->second;
                // A sighting in a different half hour that fitsTimeSlot rejects, for example after
                // a gap at or beyond the limit, starts a new option.
                if ((entry.weekday != weekday || entry.halfHour != slot) &&
                    !fitsTimeSlot(weekdayAndSlot, stand->options, entry.optionIndex, entry, ac, key, real)) {
                    if (!lf_newOption(*stand, seen, ac, key, real, weekday, slot)) return false;
                }
                // The entry moves to the current weekday and half hour, so the next sighting is
                // measured from here.
                auto again = seen.find(ac.names.aircraftId);
                if (again != seen.end()) {
                    again->second.weekday = weekday;
                    again->second.halfHour = slot;
                }
            }
        }
        // Reached only when an option was set, extended or made.
        lf_countUpdate();
        return true;
    } catch (const std::out_of_range& e) {
        logLineMarked("{}: hh_now: {}, {}", "lt_addStandOption", slot, e.what());
        return false;
    }
}

// Makes the learned file's folder when missing: a path there that is no folder
// raises "exists", a failure to make it "create_directories".
void lf_makeFolderFor(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.parent_path();
    // A bare file name needs no folder.
    if (folder.empty()) return;
    std::error_code ec;
    if (std::filesystem::exists(folder, ec)) {
        if (!std::filesystem::is_directory(folder, ec))
            throw std::filesystem::filesystem_error("exists", folder,
                                                    std::make_error_code(std::errc::not_a_directory));
    } else {
        std::filesystem::create_directories(folder);  // throws "create_directories" on failure
    }
}

}  // namespace


bool lt_addStandOption(std::uint32_t standId, const LearnedAircraft& ac, std::uint64_t weekdayAndSlot, bool extend)
{
    // Real sighting: extending turns off direct mode.
    return lf_addOption(standId, ac, weekdayAndSlot, !extend, 1);
}

bool addStandOptionPT(std::uint32_t standId, const LearnedAircraft& ac, std::uint64_t weekdayAndSlot, bool extend,
                      bool extra)
{
    // Soft sighting: direct only when it is neither an extension nor an extra.
    return lf_addOption(standId, ac, weekdayAndSlot, !extend && !extra, 0);
}

bool fitsTimeSlot(std::uint64_t weekdayAndSlot, std::vector<SlotRecord>& options, std::uint32_t optionIndex,
                  StandSighting& entry, const LearnedAircraft& ac, const std::string& key, std::uint32_t real)
{
    // Index 0 means there is no stay to extend, so it is accepted without changes.
    if (optionIndex == 0) return true;
    const std::uint32_t weekday = weekdayOfPacked(weekdayAndSlot);
    const std::uint32_t slot = slotOfPacked(weekdayAndSlot);
    // Same half hour as last time, so there is nothing to fill in.
    if (entry.weekday == weekday && entry.halfHour == slot) return true;
    // The limit in half hours depends on the aircraft: 12 for cargo, 8 for heavy, 6 for others. A
    // gap below 1 or at the limit rejects the stay; for example, a gap of 6 for a plain passenger
    // aircraft fails.
    const std::int32_t limit = ac.cargo ? 12 : ac.heavy ? 8 : 6;
    const std::int32_t d = weekHalfHours(entry.weekday, entry.halfHour, weekday, slot);
    if (d < 1 || d >= limit) return false;
    if (entry.weekday == weekday) {
        std::vector<std::uint32_t> slots;
        // Lists the half hours from now back to just after the last sighting: last 10 and now 13
        // give {13, 12, 11}.
        for (std::uint32_t s = slot; s > entry.halfHour; --s) slots.push_back(s);  // back = oldest
        updateOptions(options, slots, optionIndex);
        lf_setSlotsForId(options, optionIndex, ac.names.callsign);
    } else {
        // Across midnight, a new option on the new weekday gets d + 1 slots built through
        // lf_buildSlotRecords, and the entry follows it. If no option is made, the entry keeps its
        // old index but still moves forward.
        const std::optional<std::uint32_t> made =
            lf_emplaceSlotRecord(options, ac.names, real, weekday, slot, ac.names.callsign, key);
        if (made) {
            lf_buildSlotRecords(options, weekdayAndSlot, ac.names.callsign, static_cast<std::uint32_t>(d) + 1,
                                optionIndex, *made);
            entry.optionIndex = *made;
        }
    }
    entry.weekday = weekday;
    entry.halfHour = slot;
    return true;
}

std::string standName(std::uint32_t standId)
{
    // Zero and unknown ids give marker texts instead of a name.
    if (standId == 0) return "sid==0?";
    const Stand* s = findStandById(standId);
    return s ? s->name : "unknown";
}

bool saveAirportFile()
{
    // The park code names the fallback file and appears in the failure message.
    const ParkAirportInfo park = currentParkAirport();
    const bool handmade = handmadeMark.load();
    std::filesystem::path path;
    try {
        AirportFile file;
        file.airportName = loadedAirport.airportName;
        file.publisher = loadedAirport.publisher;
        file.altitude = loadedAirport.altitude;
        file.stands.reserve(stands.size());
        for (const Stand& s : stands) {
            // Works on a copy, so the live stands keep their fake and file options.
            Stand copy = s;
            // Fake options are always dropped. The airport file's own options (source 1) are kept
            // only in a handmade file, which is written whole.
            std::erase_if(copy.options, [handmade](const SlotRecord& r) { return r.fake || (!handmade && r.source == 1); });
            // Options taken out of play (index 0) are kept: renumbered as the renewal does.
            std::uint32_t index = 1;
            for (SlotRecord& r : copy.options) r.optionIndex = index++;
            // A plain learned file leaves out stands that have no options, no manual flag and no
            // changes.
            if (handmade || !copy.options.empty() || copy.manual || copy.radiusChange || copy.cargoChange)
                file.stands.push_back(std::move(copy));
        }
        if (handmade) {
            // Of what is written: the invented records are not.
            const auto qf = computeQualityFactors(file.stands);
            // The two factors become the header's Qf_real and Qf_soft.
            file.qfReal = qf.first;
            file.qfSoft = qf.second;
        }
        // Where the loader looks for it (gf_readApf).
        path = learnedFilePath(loadedAirport.reference, loadedAirport.publisher);
        // Without a reference, the file goes into the publisher's learned folder under the park
        // code.
        if (path.empty()) path = learnedFolderOf(loadedAirport.publisher) / airportFileName(park.code);
        lf_makeFolderFor(path);
        // A failed write falls through to the failure message.
        if (writeParkpositions(file, path, StandFileMode::learned)) {
            showMessage(vr::format("{}{} '{}' saved with {} update{} {}", timeOfDay(), handmade ? " handmade" : "",
                                   platform::pathText(path), standUpdateCount,
                                   gf_pluralSuffix(standUpdateCount),
                                   parkParametersChanged ? "and one or more parameter changes" : ""),
                        true);
            // The counter and the parameter flag are reset only after a successful save.
            standUpdateCount = 0;
            parkParametersChanged = false;
            return true;
        }
    } catch (const std::exception& e) {
        // Errors from making the folder, building the paths or writing are logged, and the failure
        // message follows.
        logLineMarked("{}: {}", "saveAirportFile", e.what());
    }
    showMessage(vr::format("{} saving '{}' did not succeed", timeOfDay(),
                           path.empty() ? park.code : platform::pathText(path)),
                true);
    return false;
}
