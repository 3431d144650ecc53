/*
 * Checks remote data files against their stored versions and downloads the ones that are out of
 * date. checkForUpdates fetches versions.json from the download base, reads it back from disk and
 * parses it with parseVersionsText. It then passes each entry of dataFileEntries to lf_checkEntry,
 * stopping early when a stop flag is set. An entry is downloaded when its remote version is higher
 * than the stored one or its local file is missing. The stored version parameter is updated only
 * after a download succeeds. Every failure is logged and ends the check, without throwing.
 */
#include "shell/update_check.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/fmt.h"
#include "core/log.h"
#include "core/options.h"
#include "core/parameters.h"
#include "core/paths.h"
#include "core/run_state.h"
#include "liveries/dbase.h"
#include "liveries/regcodes.h"
#include "traffic_service/downloader.h"

namespace {

const std::filesystem::path& lf_versionsPath()
{
    // Allocated once and never freed, so the path stays valid for the whole process.
    static const auto* p = new std::filesystem::path("versions.json");
    return *p;
}

// One part of a version entry; empty problem when it is a usable number.
std::string lf_readPart(const nlohmann::json& entry, const char* name, std::int32_t& out)
{
    if (!entry.contains(name)) return vr::format("\"{}\" is missing", name);
    const nlohmann::json& value = entry.at(name);
    if (!value.is_number_integer()) return vr::format("\"{}\" is not an integer", name);
    // Non-negative JSON integers are stored as unsigned, so they are range-checked here, e.g.
    // 2147483648 gives "is too large"; only negative values reach the signed branch below.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return vr::format("\"{}\" is too large", name);
        out = static_cast<std::int32_t>(v);
        return {};
    }
    const auto v = value.get<std::int64_t>();
    if (v < 0 || v > std::numeric_limits<std::int32_t>::max()) return vr::format("\"{}\" is out of range", name);
    out = static_cast<std::int32_t>(v);
    return {};
}

bool lf_readWhole(const std::filesystem::path& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    // Returns false only when the file cannot be opened or the read hit a stream error; an empty
    // file gives true and empty text.
    return !in.bad();
}

void lf_checkEntry(const nlohmann::json& document, const DataFileEntry& entry)
{
    const RemoteVersion remote = remoteVersionOf(document, entry.key);
    if (remote.state == RemoteVersion::State::Missing) {
        logVersionNotFound(entry.key);
        return;
    }
    if (remote.state == RemoteVersion::State::Invalid) {
        logLineMarked("versions.json: the '{}' entry is no version number ({}), ignored", entry.key,
                                 remote.problem);
        return;
    }
    const VersionNumber stored = parseVersion(entry.stored->get());
    std::error_code ec;
    const bool present = std::filesystem::exists(entry.localPath, ec);
    // A missing local file forces a download even when the stored version is current.
    if (stored < remote.version || !present) {
        DownloadCheck check;
        // A null problem pointer leaves the check at its default.
        if (entry.problem) check = entry.problem;
        // The version is stored only on success, so a failed download is tried again on the next
        // check.
        if (downloadDataFile(entry.downloadName, entry.localPath, check)) {
            const std::string text = versionToString(remote.version);
            setStringParameter(entry.stored, text);
            logUpdated(entry.key, text);
        }
        return;
    }
    logUpToDate(entry.key);
}

}  // namespace

VersionsDocument parseVersionsText(const std::string& text)
{
    VersionsDocument result;
    // Parsing with exceptions off returns a discarded value on bad input, so bad text becomes a
    // problem string instead of an exception.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        result.problem = "not valid JSON";
    } else if (!j.is_object()) {
        result.problem = "not a JSON object";
    } else {
        result.document = std::move(j);
    }
    return result;
}

RemoteVersion remoteVersionOf(const nlohmann::json& document, const std::string& key)
{
    RemoteVersion r;
    // An absent key gives the default-constructed result, which lf_checkEntry reports as not
    // found.
    if (!document.is_object() || !document.contains(key)) return r;
    const nlohmann::json& entry = document.at(key);
    r.state = RemoteVersion::State::Invalid;
    if (!entry.is_object()) {
        r.problem = "not an object";
        return r;
    }
    // Parts are read in order and the first bad one ends the read: {"major":1,"minor":"2"} gives
    // "\"minor\" is not an integer", with major already filled in.
    for (auto [name, part] : {std::pair{"major", &r.version.major}, std::pair{"minor", &r.version.minor},
                              std::pair{"patch", &r.version.patch}}) {
        r.problem = lf_readPart(entry, name, *part);
        if (!r.problem.empty()) return r;
    }
    r.state = RemoteVersion::State::Found;
    return r;
}

const std::vector<DataFileEntry>& dataFileEntries()
{
    // Both entries are checked in this order by checkForUpdates.
    static const auto* entries = new std::vector<DataFileEntry>{
        {"aig", &AIG_VERSION, aigRegcodesEncPath, aigRegcodesEncFileName.string(), &aigRegcodesFileProblem},
        {"dbase", &DBASE_VERSION, dbaseEncPath, dbaseEncFileName.string(), &dbaseFileProblem},
    };
    return *entries;
}

void checkForUpdates()
{
    // The base is put directly in front of "versions.json", so it must end with its own separator.
    const std::string base = downloadBaseUrl();
    if (base.empty()) {
        logLine("No download site is set (VRMT_DOWNLOAD_URL): the data files are not checked for updates");
        return;
    }
    Downloader downloader;
    if (!downloadToFile(downloader, base + "versions.json", lf_versionsPath(), false)) {
        logLineMarked("Downloading version info from my web site failed!");
        return;
    }
    std::string text;
    if (!lf_readWhole(lf_versionsPath(), text)) {
        logLineMarked("Cannot open versions.json");
        return;
    }
    const VersionsDocument versions = parseVersionsText(text);
    if (!versions.problem.empty()) {
        logLineMarked("versions.json is {}: the data files are not updated", versions.problem);
        return;
    }
    for (const DataFileEntry& entry : dataFileEntries()) {
        if (anyStopFlag()) return;
        lf_checkEntry(versions.document, entry);
    }
}

void logUpdated(const std::string& key, const std::string& version) { logLine("{} updated to {}", key, version); }

void logUpToDate(const std::string& key) { logLine("{} version up-to-date", key); }

void logVersionNotFound(const std::string& key) { logLine("{} version not found", key); }
