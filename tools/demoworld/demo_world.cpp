/*
 * Builds the demo install folder by copying the demo sources, then adding what the copy lacks. It
 * adds encrypted versions of two data XML files, a stand file for the demo airport from
 * demoStands, the empty model, texture and flight-model entries each aircraft.cfg names, and a
 * sample scenery BGL for an add-on airport. buildDemoWorld removes the output folder first, so
 * each build starts empty. writeRegistryFile writes, separately, a .reg file that points the
 * simulator's setup path at the install folder.
 */
#include "demo_world.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "bglbuilder/bgl_builder.h"
#include "liveries/data_crypto.h"
#include "scene.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Reads the whole file as bytes and throws if it cannot be opened.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders, replaces any existing file, and throws if the stream failed while
// opening or writing.
void writeFile(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// A point `nm` nautical miles from the airport along `bearingDeg`, on the flat
// earth the service stand-in's scene uses.
void offset(double bearingDeg, double nm, double& lat, double& lon)
{
    // One nautical mile is 1/60 of a degree of latitude; the longitude step is divided by
    // cos(latitude) because meridians converge. At latitude 60°, 1 nm east is 2/60 of a degree.
    lat = demoAirport.lat + nm / 60.0 * std::cos(bearingDeg * kDeg);
    lon = demoAirport.lon + nm / 60.0 * std::sin(bearingDeg * kDeg) / std::cos(demoAirport.lat * kDeg);
}

double wrap360(double d)
{
    // fmod keeps the sign of its input, so negatives are moved up: −20 gives 340, 370 gives 10.
    d = std::fmod(d, 360.0);
    return d < 0 ? d + 360.0 : d;
}

std::string standFileText(const std::vector<DemoStand>& stands)
{
    // num_parkpos is the stand count, so it always matches the parkpos lines written below.
    std::string t =
        "<?xml version=\"1.0\"?>\n<meta>\n  <info name=\"author\" value=\"VRMT_P3D\"/><info name=\"version\" "
        "value=\"11.0.3\"/>\n  <info name=\"date\" value=\"Dec 1, 2026\"/><info name=\"P3D\" value=\"v5/v6\"/>\n"
        "</meta>\n<parameters>\n  <parameter name=\"airport_name\" value=\"Amsterdam Schiphol (demo)\"/>"
        "<parameter name=\"publisher\" value=\"unknown\"/>\n  <parameter name=\"altitude\" value=\"-11\"/>"
        "<parameter name=\"num_parkpos\" value=\"" +
        std::to_string(stands.size()) + "\"/>\n</parameters>\n<parkpositions>\n";
    for (const auto& s : stands) {
        char line[256];
        // Coordinates with six decimals, heading and radius with one; every stand is written with
        // ramp false.
        std::snprintf(line, sizeof line,
                      "  <parkpos id=\"%s\" latitude=\"%.6f\" longitude=\"%.6f\" heading=\"%.1f\" radius=\"%.1f\" "
                      "cargo=\"%s\" ramp=\"false\"/>\n",
                      s.name.c_str(), s.lat, s.lon, s.headingDeg, s.radiusMetres, s.cargo ? "true" : "false");
        t += line;
    }
    return t + "</parkpositions>\n";
}

// Copies the source tree as it is.
void copyTree(const fs::path& from, const fs::path& to)
{
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        // The same relative path under `to`; directories are made even when empty, regular files
        // are copied byte for byte, and other entries are skipped.
        const fs::path target = to / fs::relative(e.path(), from);
        if (e.is_directory())
            fs::create_directories(target);
        else if (e.is_regular_file())
            writeFile(target, readFile(e.path()));
    }
}

// An aircraft folder as the simulator has it: the model folder, one texture
// folder per section and the flight model its sections name.
void completeAircraftFolder(const fs::path& cfg)
{
    const fs::path folder = cfg.parent_path();
    fs::create_directories(folder / "model");
    std::istringstream lines(readFile(cfg));
    for (std::string line; std::getline(lines, line);) {
        // Strips the \r of CRLF lines so the names below carry no trailing \r.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // rfind(prefix, 0) == 0 tests for a prefix; "texture=X" makes the folder texture.X.
        if (line.rfind("texture=", 0) == 0) fs::create_directories(folder / ("texture." + line.substr(8)));
        // "sim=Y" makes an empty Y.air next to the cfg.
        if (line.rfind("sim=", 0) == 0) writeFile(folder / (line.substr(4) + ".air"), "");
    }
}

}  // namespace

std::vector<DemoStand> demoStands()
{
    std::vector<DemoStand> stands;
    // Parked is the fourth role, so its stand numbers start after the three roles before it.
    const int parkedFirst = 3 * kPerRole;  // roles: approach, landing, taxi, parked, pushback, departure
    for (int k = 0; k < kPerRole; ++k) {
        const int i = parkedFirst + k;
        DemoStand s;
        s.name = "S" + std::to_string(10 + i);
        // Rings from 0.4 to 0.6 nm in steps of 0.05, cycling over i % 5: i % 5 = 3 gives 0.55 nm.
        const double out = 0.4 + 0.05 * (i % 5);
        const double bearing = standin::standBearingClearOfRunway(40.0 * i, out, demoAirport.runwayHeadingDeg);
        offset(bearing, out, s.lat, s.lon);
        // The stand faces the airport: a bearing of 300 gives a heading of 120.
        s.headingDeg = wrap360(bearing + 180.0);
        s.radiusMetres = 36.0;
        stands.push_back(s);
    }
    // The pushback role's stands, all at 0.45 nm, 20° along from the parked stands' 40° step.
    for (int k = 0; k < kPerRole; ++k) {
        const int i = parkedFirst + kPerRole + k;
        DemoStand s;
        s.name = "S" + std::to_string(10 + i);
        const double bearing = standin::standBearingClearOfRunway(40.0 * i + 20.0, 0.45, demoAirport.runwayHeadingDeg);
        offset(bearing, 0.45, s.lat, s.lon);
        s.headingDeg = wrap360(bearing + 180.0);
        s.radiusMetres = 36.0;
        stands.push_back(s);
    }
    // More stands on two rings, clear of the scene's own and of its runway:
    // where the service stand-in's parked answer has its silent aircraft.
    const auto ring = standin::ringStands({demoAirport.icao, demoAirport.lat, demoAirport.lon,
                                           demoAirport.elevationFt, demoAirport.runwayHeadingDeg},
                                          standin::firstRingStandNumber(kPerRole));
    stands.insert(stands.end(), ring.begin(), ring.end());
    return stands;
}

void buildDemoWorld(const fs::path& sources, const fs::path& dataSources, const fs::path& out)
{
    // Checks the sources before remove_all, so a wrong sources path does not delete the old
    // output.
    if (!fs::is_directory(sources)) throw std::runtime_error("no demo sources at " + sources.string());
    fs::remove_all(out);
    copyTree(sources, out);

    for (const char* name : {"dbase", "AIG-regcodes"}) {
        // The same encrypted text goes to both the program's input folder and the downloads
        // folder.
        const std::string enc = gf_encryptText(DataDecryptionKey, readFile(dataSources / (std::string(name) + ".xml")));
        writeFile(out / "program" / "input" / (std::string(name) + ".enc"), enc);
        writeFile(out / "downloads" / (std::string(name) + ".enc"), enc);
    }

    writeFile(out / "downloads" / "P3D" / "archive" / "stock" / (demoAirport.icao + ".xml"), standFileText(demoStands()));

    // Runs after copyTree, so it completes the aircraft folders of the copy.
    for (const auto& e : fs::recursive_directory_iterator(out / "Prepar3D v5" / "SimObjects"))
        if (e.is_regular_file() && e.path().filename() == "aircraft.cfg") completeAircraftFolder(e.path());

    auto airport = bglb::sampleAirport(kAddonAirport, kAddonStands, true, 52.4603, 5.5272);
    const fs::path bgl = out / "Prepar3D v5" / "Addon Scenery" / "VRMT Demo EHLE" / "scenery" / "EHLE_AD.bgl";
    fs::create_directories(bgl.parent_path());
    // write reports failure by returning false, turned here into an exception as for the other
    // files.
    if (!bglb::sampleFile({airport}).write(bgl)) throw std::runtime_error("cannot write " + bgl.string());
}

void writeRegistryFile(const fs::path& regFile, const fs::path& installFolder)
{
    // Backslashes and quotes are escaped for the .reg string syntax: C:\Sim becomes C:\\Sim; lines
    // end in CRLF and the path gets a trailing "/".
    std::string path = fs::absolute(installFolder).string();
    std::string escaped;
    for (char c : path) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    writeFile(regFile, "Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lockheed Martin\\Prepar3D v5]\r\n"
                       "\"SetupPath\"=\"" + escaped + "/\"\r\n");
}

}  // namespace demo
