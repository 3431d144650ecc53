/*
 * Collects the folders where Prepar3D keeps add-on aircraft. lf_readP3DAddOnsAircraft reads
 * add-ons.cfg under appDataPath() and takes the path of each Package section. It then opens that
 * package's add-on.xml and adds the path found on the line after each SimObjects mention.
 * lf_readP3DSimObjectsCfg reads simobjects.cfg under ProgramData and adds the path lines of its
 * Entry sections, treating SimObjects paths as relative to the simulator's install path. Both
 * functions append to the caller's vector and log how many folders they added.
 */
#include "liveries/addon_discovery.h"

#include <exception>
#include <initializer_list>
#include <string_view>

#include "core/files.h"
#include "core/fmt.h"
#include "core/install_lookup.h"
#include "core/log.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/text_input.h"
#include "core/utils.h"
#include "platform/fs_path.h"
#include "platform/known_folders.h"

namespace fs = std::filesystem;

namespace {

// A case-sensitive substring search that stops at the first part found.
bool lf_containsAny(std::string_view line, std::initializer_list<std::string_view> parts)
{
    for (const auto part : parts) {
        if (line.find(part) != std::string_view::npos) return true;
    }
    return false;
}

bool lf_isPathLine(std::string_view line)
{
    // Only the three spellings listed match, so "PAth=" is not a path line. An '=' must be
    // present, which lf_valueAfterEquals relies on.
    return lf_containsAny(line, {"Path", "PATH", "path"}) && line.find('=') != std::string_view::npos;
}

// Takes everything after the first '=' and trims it: "Path = D:/Pkg" gives "D:/Pkg".
std::string lf_valueAfterEquals(const std::string& line) { return gf_trim(std::string_view(line).substr(line.find('=') + 1)); }

// Splits the lines into sections, each started by a line holding one of
// `starts`; lines holding one of `dropped` are left out, lines before the first
// section ignored. `handle` gets each section's gathered lines.
template <typename Handle>
void lf_forEachSection(const std::vector<std::string>& lines, std::initializer_list<std::string_view> starts,
                       std::initializer_list<std::string_view> dropped, Handle handle)
{
    std::vector<std::string> section;
    bool open = false;
    for (const auto& line : lines) {
        // The starting line itself is not gathered. Example: the lines "[Package.0]", "Path=A",
        // "Required=True", "[Package.1]", "Path=B" give the sections {"Path=A"} and {"Path=B"}.
        if (lf_containsAny(line, starts)) {
            // A section is handed over when the next one starts, and the last one after the loop,
            // so an empty section is still handed over.
            if (open) handle(section);
            section.clear();
            open = true;
        } else if (open && !lf_containsAny(line, dropped)) {
            section.push_back(line);
        }
    }
    if (open) handle(section);
}

fs::path lf_configFolder(const fs::path& base, const std::string& version)
{
    return base / "Lockheed Martin" / ("Prepar3D v" + version);
}

std::vector<std::string> lf_readLines(const fs::path& path, bool& ok)
{
    std::vector<std::string> lines;
    lines.reserve(4048);
    // ok reports whether the read worked; the lines are returned even when it failed.
    ok = gf_readTextFileLines(path, lines);
    if (!ok) logLine(platform::pathText(path) + " not found!");
    return lines;
}

// Logs what is read, then reads it.
std::vector<std::string> lf_readConfigLines(const fs::path& path, bool& ok)
{
    logLine("\nReading {} for AI add-on packages...", platform::pathText(path));
    return lf_readLines(path, ok);
}

}  // namespace

void lf_readAddOnXmlPath(const std::vector<std::string>& lines, std::vector<std::string>& packagePaths)
{
    for (const auto& line : lines) {
        // Every path line in the section is taken, so a section with two Path lines gives two
        // package paths.
        if (!lf_isPathLine(line)) continue;
        std::string value = lf_valueAfterEquals(line);
        logLine("path found:{}", value);
        packagePaths.push_back(std::move(value));
    }
}

std::vector<std::string> lf_addOnPackagePaths(const std::vector<std::string>& lines)
{
    std::vector<std::string> packagePaths;
    lf_forEachSection(lines, {"Package", "PACKAGE"}, {"Required", "REQUIRED"},
                      [&](const std::vector<std::string>& section) { lf_readAddOnXmlPath(section, packagePaths); });
    return packagePaths;
}

void lf_readAddOnXmlSimObjects(const std::vector<std::string>& lines, const fs::path& packageFolder,
                               std::vector<fs::path>& folders)
{
    bool armed = false;
    for (const auto& line : lines) {
        // A SimObjects mention arms the reader. The next line, whatever it holds, is then read as
        // the path and disarms it.
        if (armed) {
            armed = false;
            const std::string value = gf_extractPath(line);
            // Empty paths and the two named packages are skipped. The skip still disarms the
            // reader, so only the line right after the mention counts.
            if (value.empty() || lf_containsAny(value, {"Lights Reborn", "Aerosoft Geneva Professional"})) continue;
            logLine("      Simobjects found:{}", value);
            const fs::path folder = platform::toFsPath(value);
            // The add-on format allows a path relative to the package.
            folders.push_back(folder.is_absolute() ? folder : packageFolder / folder);
        } else if (lf_containsAny(line, {"SimObjects", "SIMOBJECTS", "Simobjects", "simobjects"})) {
            armed = true;
        }
    }
}

void lf_readAddOnSimObjects(const std::vector<std::string>& lines, const fs::path& installFolder,
                            std::vector<fs::path>& folders)
{
    for (const auto& line : lines) {
        if (!lf_isPathLine(line)) continue;
        const std::string value = lf_valueAfterEquals(line);
        if (value.empty()) continue;
        // Path lines without "SimObjects" are taken as they stand. Those holding it are taken
        // relative to the install folder, and any naming one of the listed category folders is
        // left out.
        if (line.find("SimObjects") == std::string::npos) {
            folders.push_back(platform::toFsPath(value));
        } else if (!lf_containsAny(line, {"Airplanes", "Avatars", "Rotorcraft", "GroundVehicles", "Boats", "Animals",
                                          "Misc", "Submersible", "Weapons", "Countermeasures"})) {
            folders.push_back(installFolder / platform::toFsPath(value));
        }
    }
}

void lf_readSimObjectsLines(const std::vector<std::string>& lines, const fs::path& installFolder,
                            std::vector<fs::path>& folders)
{
    // Title and Required lines are dropped from each Entry section before it is read.
    lf_forEachSection(lines, {"Entry", "ENTRY"}, {"Title", "Required"},
                      [&](const std::vector<std::string>& section) { lf_readAddOnSimObjects(section, installFolder, folders); });
}

void lf_readP3DAddOnsAircraft(std::vector<fs::path>& folders)
{
    // The count that is logged is of the folders this call added, not of the packages read.
    const std::size_t before = folders.size();
    try {
        const fs::path path = lf_configFolder(appDataPath(), p3dVersionFromPath()) / "add-ons.cfg";
        bool ok = false;
        const auto lines = lf_readConfigLines(path, ok);
        if (ok) {
            for (const auto& package : lf_addOnPackagePaths(lines)) {
                const fs::path packageFolder = platform::toFsPath(package);
                const fs::path xml = packageFolder / "add-on.xml";
                // A package without an add-on.xml is skipped without a log line.
                if (!fs::exists(xml)) continue;
                logLine("   exploring {}", platform::pathText(xml));
                // ok is reused for each add-on.xml read.
                const auto xmlLines = lf_readLines(xml, ok);
                if (ok) lf_readAddOnXmlSimObjects(xmlLines, packageFolder, folders);
            }
        }
        const auto added = static_cast<std::int64_t>(folders.size() - before);
        logLine("{} AI add-on package{} found", added, gf_pluralS(added));
    } catch (const std::exception& e) {
        logLineMarked("sys error exception {} in {}, no AI add-on packages found", e.what(),
                                 "lf_readP3DAddOnsAircraft");
    }
}

void lf_readP3DSimObjectsCfg(std::vector<fs::path>& folders)
{
    const std::string version = p3dVersionFromPath();
    // Falls back to the usual ProgramData path when the known folder cannot be got.
    const fs::path programData =
        platform::knownFolder(platform::KnownFolder::ProgramData).value_or(platform::toFsPath("C:\\ProgramData"));
    const fs::path path = lf_configFolder(programData, version) / "simobjects.cfg";
    // With no simobjects.cfg there is nothing to add and nothing is logged.
    if (!fs::exists(path)) return;
    bool ok = false;
    const auto lines = lf_readConfigLines(path, ok);
    if (!ok) return;
    const std::size_t before = folders.size();
    lf_readSimObjectsLines(lines, platform::toFsPath(SIM_INSTALL_PATH.get()), folders);
    logLine("{} AI add-on packages found", folders.size() - before);
}
