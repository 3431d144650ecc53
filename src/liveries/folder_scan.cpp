/*
 * Finds liveries under one top folder. The tree is walked depth-first in sorted listing order, and
 * each aircraft.cfg or sim.cfg found is parsed on its own thread through a CfgScanTask. Started
 * tasks queue in a deque and are collected oldest first on the walking thread. As a result,
 * accepted liveries and report lines are merged into ScannedLiveries and the scan reports in walk
 * order, whatever order the threads finish in. Live tasks are bounded by a task slot wait and by
 * taskLimit, and any stop flag ends the walk. The remaining functions write the report files,
 * apply dbase corrections and reset the shared lists between scans.
 */
#include "liveries/folder_scan.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/files.h"
#include "core/fmt.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/run_state.h"
#include "core/task_slots.h"
#include "core/utils.h"
#include "liveries/dbase.h"
#include "liveries/livery.h"
#include "liveries/regcodes.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/fs_path.h"

namespace fs = std::filesystem;

namespace {

// Upper-cases ASCII letters only, working on its own copy; every other byte is left as it is.
std::string lf_upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A candidate is a regular file named aircraft.cfg or sim.cfg in any letter case: "Aircraft.Cfg"
// gives ".CFG" and "AIRCRAFT". is_regular_file follows a symbolic link, and a failed status read
// counts as no candidate instead of throwing.
bool lf_isCandidate(const fs::directory_entry& entry)
{
    std::error_code ec;
    if (!entry.is_regular_file(ec)) return false;
    const auto& path = entry.path();
    if (lf_upper(platform::pathText(path.extension())) != ".CFG") return false;
    const std::string stem = lf_upper(platform::pathText(path.stem()));
    return stem == "AIRCRAFT" || stem == "SIM";
}

// Whether the walk may go into this folder.
bool lf_mayDescend(const std::string& pathText)
{
    // The match on "airport" is case-sensitive and looks anywhere in the full path text, so a path
    // such as ".../airports/..." is never entered. A path of 250 characters or more is not entered
    // either.
    return pathText.find("airport") == std::string::npos && pathText.size() < 250;
}

// One started task: the thread and what it hands back, under the walk's mutex.
struct PendingTask {
    fs::path path;
    bool done = false;
    CfgScanResult result;
    std::exception_ptr error;
    std::jthread thread;  // last: joined before the rest goes away
};

// Owns the walk of one top folder and every task it starts. The destructor stops and joins
// whatever is still pending, so no early return from run leaves a thread running. task_ is held by
// reference and must outlive the walk.
class FolderWalk {
public:
    FolderWalk(std::uint32_t folderNumber, const fs::path& folder, const CfgScanTask& task)
        : folderNumber_(folderNumber), folder_(folder), task_(task)
    {
    }
    ~FolderWalk() { stopAll(); }
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    void run();

private:
    // Result of collecting the oldest task. Skipped, after a timeout, lets the walk go on; Failed
    // and Closing end it.
    enum class Outcome { Collected, Skipped, Failed, Closing };

    // False when the walk has to end.
    bool startTask(const fs::path& path, const std::string& pathText);
    Outcome collectOldest(std::string& failure);
    void stopAll();
    void logClosing() { logLine("liveries search in {} stopped, the program closes", platform::pathText(folder_)); }

    const std::uint32_t folderNumber_;
    const fs::path folder_;
    const CfgScanTask& task_;
    // mutex_ guards the done, result and error fields that each task thread writes; finished_ is
    // signalled after each such write.
    std::mutex mutex_;
    std::condition_variable finished_;
    // Tasks are kept in start order. unique_ptr keeps each PendingTask at a fixed address while
    // the deque grows, because its thread holds a raw pointer to it.
    std::deque<std::unique_ptr<PendingTask>> pending_;
};

bool FolderWalk::startTask(const fs::path& path, const std::string& pathText)
{
    // The stop flags are checked and a task slot is waited for before any thread is started; a
    // failed wait is treated like closing.
    if (anyStopFlag() || !gf_waitForTaskSlot()) {
        logClosing();
        return false;
    }
    // The IVAO flag is set when the path contains either substring, each matched with exactly the
    // case shown.
    const bool ivao = pathText.find("ivao_x-csl") != std::string::npos || pathText.find("IVAO_MTL") != std::string::npos;
    auto pending = std::make_unique<PendingTask>();
    pending->path = path;
    PendingTask* task = pending.get();
    // The thread builds its result in locals and publishes it only under mutex_, so collectOldest
    // never reads a half-written result. Any exception is kept as an exception_ptr instead of
    // leaving the thread. The raw task pointer stays valid because the owning unique_ptr is
    // released only after the thread is joined.
    task->thread = std::jthread([this, task, ivao](std::stop_token stop) {
        const TaskSlotRelease slot;
        CfgScanResult result;
        std::exception_ptr error;
        try {
            result = task_(folderNumber_, task->path, ivao, stop);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        task->result = std::move(result);
        task->error = error;
        task->done = true;
        finished_.notify_all();
    });
    pending_.push_back(std::move(pending));
    ++runningTasks;
    // Once more tasks are pending than taskLimit, the oldest is collected before the walk goes on.
    // With a limit of 8, starting a ninth waits for the first and leaves 8 pending. A skipped task
    // still lets the walk continue.
    if (static_cast<long>(pending_.size()) > taskLimit.load()) {
        std::string failure;
        switch (collectOldest(failure)) {
        case Outcome::Failed:
            logLineMarked("liveries search aborted, futs inner, {}", failure);
            return false;
        case Outcome::Closing:
            logClosing();
            return false;
        default:
            break;
        }
    }
    return true;
}

// Waits for the front task up to scanTaskWaitLimit, then joins it and merges its output. The deque
// must not be empty when this is called.
FolderWalk::Outcome FolderWalk::collectOldest(std::string& failure)
{
    PendingTask& task = *pending_.front();
    bool finished = false;
    {
        std::unique_lock lock(mutex_);
        auto& clock = platform::clock();
        const auto deadline = clock.now() + scanTaskWaitLimit;
        // The wait runs in slices of at most 50 ms, so stop flags are seen even when no task
        // signals. On Closing the task is left in the deque for stopAll.
        while (!task.done) {
            if (anyStopFlag()) return Outcome::Closing;
            const auto now = clock.now();
            if (now >= deadline) break;
            clock.waitUntil(finished_, lock, std::min(deadline, now + std::chrono::milliseconds(50)),
                            [&] { return task.done; });
        }
        finished = task.done;
    }
    const bool timedOut = !finished;
    if (timedOut) {
        logLineMarked("Future wait timed out after {} seconds, {} skipped", scanTaskWaitLimit.count(),
                                 platform::pathText(task.path));
        // The join below still waits for the thread to return; the stop request only lets a task
        // that checks its stop_token end early.
        task.thread.request_stop();
    }
    task.thread.join();
    // owned keeps the PendingTask alive after pop_front, since task refers into it for the rest of
    // this function.
    const auto owned = std::move(pending_.front());
    pending_.pop_front();
    // A task that did not finish in time may have stopped half-way: nothing of it is kept.
    if (timedOut) return Outcome::Skipped;
    // The stored exception is rethrown only to read its message into failure.
    if (task.error) {
        try {
            std::rethrow_exception(task.error);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown exception";
        }
        return Outcome::Failed;
    }
    ScanReportLines accepted;
    // Only liveries kept by lf_acceptCandidates reach ScannedLiveries. The task's own report lines
    // are appended before the lines for accepted ones, and splice moves the list nodes without
    // copying the liveries.
    auto liveries = lf_acceptCandidates(task.result.liveries, accepted);
    lf_appendScanReports(task.result.reports);
    lf_appendScanReports(accepted);
    ScannedLiveries.splice(ScannedLiveries.end(), liveries);
    return Outcome::Collected;
}

void FolderWalk::stopAll()
{
    // Stop is requested from every task before any join, so the tasks wind down together instead
    // of one after another.
    for (auto& task : pending_) task->thread.request_stop();
    for (auto& task : pending_) {
        if (task->thread.joinable()) task->thread.join();
    }
    pending_.clear();
}

void FolderWalk::run()
{
    // An explicit stack of listings replaces recursion: each Level holds one folder's sorted
    // entries and the index of the next entry to visit.
    struct Level {
        std::vector<fs::directory_entry> entries;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    try {
        // If the top folder cannot be listed, nothing is scanned; a subfolder that cannot be
        // listed is only skipped below.
        levels.push_back(Level{platform::listDirectorySorted(folder_)});
    } catch (const std::exception& e) {
        logLineMarked("liveries search in folder {} aborted because of iterator problem: {}",
                                 platform::pathText(folder_), e.what());
        return;
    }
    while (!levels.empty()) {
        if (levels.back().next >= levels.back().entries.size()) {
            levels.pop_back();
            continue;
        }
        // The entry is copied, not referenced, because pushing a new Level can move the vectors it
        // lives in.
        const fs::directory_entry entry = levels.back().entries[levels.back().next++];
        const std::string pathText = platform::pathText(entry.path());
        try {
            // The listing's own file types: no status read for most entries.
            std::error_code ec;
            const bool link = entry.is_symlink(ec);
            if (ec) throw fs::filesystem_error("cannot read the type", entry.path(), ec);
            // Symbolic links to folders are never followed. An error from is_directory counts as
            // no folder and falls through to the candidate test.
            if (!link && entry.is_directory(ec)) {
                if (!lf_mayDescend(pathText)) continue;
                std::vector<fs::directory_entry> children;
                try {
                    children = platform::listDirectorySorted(entry.path());
                } catch (const std::exception& e) {
                    logLineMarked("liveries search skips {}: {}", pathText, e.what());
                    continue;
                }
                levels.push_back(Level{std::move(children)});
            } else if (lf_isCandidate(entry)) {
                // A false result from startTask ends the walk; the destructor then stops and joins
                // any tasks still pending.
                if (!startTask(entry.path(), pathText)) return;
            }
        } catch (const std::exception& e) {
            // Any other error on an entry ends the whole walk, not just that entry.
            logLineMarked("liveries search in {} aborted, cause: {}", pathText, e.what());
            return;
        }
    }
    // After the tree is done, the remaining tasks are collected oldest first until the deque is
    // empty, one fails, or the program closes.
    while (!pending_.empty()) {
        std::string failure;
        switch (collectOldest(failure)) {
        case Outcome::Failed:
            logLineMarked("liveries search aborted, futs outer, {}", failure);
            return;
        case Outcome::Closing:
            logClosing();
            return;
        default:
            break;
        }
    }
}

// Parses one cfg file with lf_scanCfgFile, passing the stop token on.
CfgScanResult lf_defaultTask(std::uint32_t folderNumber, const fs::path& path, bool ivao, std::stop_token stop)
{
    return lf_scanCfgFile(folderNumber, path, ivao, stop);
}

bool lf_writeReportFile(const std::vector<std::string>& lines, const fs::path& path)
{
    if (gf_writeLines(lines, path)) return true;
    logLineMarked("could not write {}", platform::pathText(path));
    return false;
}

// Copies the report's lines and sorts the copy, leaving the stored report unchanged.
std::vector<std::string> lf_sorted(ScanReport list)
{
    auto lines = scanReport(list).copy();
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

void lf_searchLiveriesInFolder(std::uint32_t folderNumber, const fs::path& folder)
{
    lf_searchLiveriesInFolder(folderNumber, folder, CfgScanTask(lf_defaultTask));
}

// Walks the folder to the end before returning, and every task thread has been joined by the time
// it does.
void lf_searchLiveriesInFolder(std::uint32_t folderNumber, const fs::path& folder, const CfgScanTask& task)
{
    try {
        FolderWalk walk(folderNumber, folder, task);
        walk.run();
    } catch (const std::exception& e) {
        // Only the walk's own bookkeeping can get here (out of memory); the tasks are stopped by then.
        logLineMarked("liveries search in folder {} aborted: {}", platform::pathText(folder), e.what());
    }
}

void lf_removePreviousScanFiles()
{
    // One try covers every removal, so the first one that throws leaves the later paths in place.
    // A path that does not exist is no error for fs::remove.
    try {
        for (const fs::path* path : {&aircraftCfgWithNoFltsimSectionPath, &liveriesScannedPath, &inlineRegcodesPath,
                                     &invalidAirlineCodesPath, &invalidAircraftCodesPath, &fixesPath,
                                     &invalidAircraftCfgFilesPath, &incompleteFltsimSectionsPath, &outputErrorsFolder}) {
            fs::remove(*path);
        }
    } catch (const std::exception& e) {
        logLine("problems with removing previous files: {}", e.what());
    }
}

// Overwrites cargo, airline and model of each livery whose atcId has a dbase record, adding one
// DbaseConversions line per changed field. Liveries without an atcId or a record are left as they
// are.
void lf_applyDbaseUpdates()
{
    ScanReportLines conversions;
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    for (auto& livery : ScannedLiveries) {
        if (livery.atcId.empty()) continue;
        const auto record = dbaseFindRecord(livery.atcId);
        if (!record) continue;
        if (record->cargo != livery.cargo) {
            conversions.add(ScanReport::DbaseConversions, vr::format("{:80} {} cargo {} => {}", livery.title, livery.atcId,
                                                                     flag(livery.cargo), flag(record->cargo)));
            livery.cargo = record->cargo;
        }
        // The record's op, when set, takes the place of its airline: op "ABC" with airline "XYZ"
        // gives "ABC".
        const std::string& airline = record->op.empty() ? record->airline : record->op;
        if (airline != livery.airline) {
            conversions.add(ScanReport::DbaseConversions,
                            vr::format("{:80} {} airl {} => {}", livery.title, livery.atcId, livery.airline, airline));
            livery.airline = airline;
        }
        if (record->type != livery.model) {
            conversions.add(ScanReport::DbaseConversions,
                            vr::format("{:80} {} model {} => {}", livery.title, livery.atcId, livery.model, record->type));
            livery.model = record->type;
        }
    }
    lf_appendScanReports(conversions);
}

void lf_writeFixesFile()
{
    try {
        // Only filesystem_error is caught here; lf_writeReportFile logs a failed write itself.
        fs::create_directories(fixesPath.parent_path());
        lf_writeReportFile(scanReport(ScanReport::Fixes).copy(), fixesPath);
    } catch (const fs::filesystem_error& e) {
        logLine("Error writing file {}: {}", platform::pathText(fixesPath), e.what());
    }
}

void lf_writeScanReport()
{
    const ScanReport errors[] = {ScanReport::InvalidAirlineCodes, ScanReport::InvalidAircraftCodes, ScanReport::Fixes,
                                 ScanReport::InvalidAircraftCfgFiles, ScanReport::IncompleteSections};
    // The heading depends on all five error reports, while each file below is written only for a
    // non-empty report.
    const bool anyError = std::any_of(std::begin(errors), std::end(errors), [](ScanReport r) { return !scanReport(r).empty(); });
    if (anyError)
        logLine("\nErrors:");
    else
        logLine("\nNo errors");
    std::error_code ec;
    // An error from creating the folder is ignored here; a failed write then shows up in
    // lf_writeReportFile's log line.
    fs::create_directories(outputErrorsFolder, ec);
    const auto summary = [](std::string text) { logLine(text); };

    if (!scanReport(ScanReport::InvalidAirlineCodes).empty()) {
        const auto lines = lf_sorted(ScanReport::InvalidAirlineCodes);
        lf_writeReportFile(lines, invalidAirlineCodesPath);
        summary(vr::format("{} invalid airline code{}, see {}", lines.size(), gf_pluralS(static_cast<std::int64_t>(lines.size())),
                           platform::pathText(invalidAirlineCodesPath)));
    }
    if (!scanReport(ScanReport::InvalidAircraftCodes).empty()) {
        const auto lines = lf_sorted(ScanReport::InvalidAircraftCodes);
        lf_writeReportFile(lines, invalidAircraftCodesPath);
        summary(vr::format("{} invalid model code{}, see {}", lines.size(), gf_pluralS(static_cast<std::int64_t>(lines.size())),
                           platform::pathText(invalidAircraftCodesPath)));
    }
    if (!scanReport(ScanReport::Fixes).empty()) {
        lf_writeFixesFile();
        summary(vr::format("{} code fixes, see {}", scanReport(ScanReport::Fixes).size(), platform::pathText(fixesPath)));
    }
    if (!scanReport(ScanReport::InvalidAircraftCfgFiles).empty()) {
        const auto lines = lf_sorted(ScanReport::InvalidAircraftCfgFiles);
        lf_writeReportFile(lines, invalidAircraftCfgFilesPath);
        summary(vr::format("{} invalid aircraft.cfg files, see {}", lines.size(), platform::pathText(invalidAircraftCfgFilesPath)));
    }
    if (!scanReport(ScanReport::IncompleteSections).empty()) {
        auto lines = lf_sorted(ScanReport::IncompleteSections);
        const std::size_t count = lines.size();
        // The summary gives the count before duplicates are removed, while the file holds each
        // line once. Three lines, two of them equal, give "3 incomplete" with two lines written.
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        lf_writeReportFile(lines, incompleteFltsimSectionsPath);
        summary(vr::format("{} incomplete [fltsim.x] sections, see {}", count, platform::pathText(incompleteFltsimSectionsPath)));
    }

    logLine("\nInformation:");
    const bool anyInfo = !scanReport(ScanReport::NoFltsimSection).empty() || !scanReport(ScanReport::DbaseConversions).empty();
    if (anyInfo) fs::create_directories(outputInfoFolder, ec);
    if (!scanReport(ScanReport::NoFltsimSection).empty()) {
        const auto lines = lf_sorted(ScanReport::NoFltsimSection);
        lf_writeReportFile(lines, aircraftCfgWithNoFltsimSectionPath);
        summary(vr::format("{} empty aircraft.cfg files, see {}", lines.size(), platform::pathText(aircraftCfgWithNoFltsimSectionPath)));
    }
    if (!scanReport(ScanReport::DbaseConversions).empty()) {
        // Conversions are written unsorted, in the order the liveries were updated.
        const auto lines = scanReport(ScanReport::DbaseConversions).copy();
        lf_writeReportFile(lines, airlineModelConversionsPath);
        summary(vr::format("{} liveries updated with real live data from dbase, see {}", lines.size(),
                           platform::pathText(airlineModelConversionsPath)));
    }
}

void lf_resetScanLists()
{
    // Every report from index 0 to scanReportCount - 1 is cleared, together with both title sets.
    for (std::size_t i = 0; i < scanReportCount; ++i) scanReport(static_cast<ScanReport>(i)).clear();
    ScannedTitles.clear();
    DontUseTitles.clear();
}
