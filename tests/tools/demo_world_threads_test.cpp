// The demo world as the program reads it: the formats one part of the project
// writes (the data files, aircraft.cfg, BGL, stand files, the registry file) are
// read by the parts that use them, and the demo airport's stands are where the
// service stand-in's scene parks its aircraft. The livery scan runs tasks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include <pugixml.hpp>

#include "airports/airport_load.h"
#include "airports/bgl_reader.h"
#include "core/geodesy.h"
#include "core/install_lookup.h"
#include "core/task_slots.h"
#include "demo_world.h"
#include "liveries/addon_discovery.h"
#include "liveries/data_crypto.h"
#include "liveries/dbase.h"
#include "liveries/folder_scan.h"
#include "liveries/livery.h"
#include "liveries/regcodes.h"
#include "platform/registry.h"
#include "scene.h"

namespace fs = std::filesystem;

namespace {

const char* const kAirlines[] = {"KLM", "DLH", "BAW", "AFR", "EZY", "TRA"};
const char* const kTypes[] = {"A320", "B738", "E190", "A332", "B77W", "A21N"};

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string registrationOf(int i)
{
    return std::string("PH-") + static_cast<char>('A' + i % 26) + static_cast<char>('A' + i / 26 % 26) + "V";
}

class DemoWorldTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::random_device rd;
        root_ = new fs::path(fs::temp_directory_path() / ("vrmt_demo_world_" + std::to_string(rd())));
        demo::buildDemoWorld(fs::path(VRMT_SOURCE_DIR) / "demo", fs::path(VRMT_SOURCE_DIR) / "tools/datafile/demo",
                             *root_);
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(*root_, ec);
        delete root_;
    }
    void TearDown() override
    {
        resetDbaseTables();
        ScannedLiveries.clear();
        lf_resetScanLists();
    }
    static fs::path world(const std::string& relative) { return *root_ / relative; }
    // The demo airport's stand file as the download site serves it.
    static std::vector<Stand> eham(AirportHeader& header)
    {
        pugi::xml_document doc;
        std::vector<Stand> stands;
        EXPECT_TRUE(doc.load_file(world("downloads/P3D/archive/stock/EHAM.xml").c_str()));
        EXPECT_EQ(lf_readApfDocument(doc, "archive/stock/EHAM.xml", header, stands), "");
        return stands;
    }
    static void loadDbase()
    {
        pugi::xml_document doc;
        const std::string plain = gf_decryptText(DataDecryptionKey, readAll(world("program/input/dbase.enc")));
        ASSERT_TRUE(doc.load_string(plain.c_str()));
        gf_readDbaseDocument(doc);
    }

    static fs::path* root_;
};
fs::path* DemoWorldTest::root_ = nullptr;

TEST_F(DemoWorldTest, TheDataFilesDecryptAndCoverTheScene)
{
    EXPECT_EQ(readAll(world("program/input/dbase.enc")), readAll(world("downloads/dbase.enc")));
    loadDbase();
    std::vector<RegcodeEntry> regcodes;
    pugi::xml_document doc;
    const std::string plain = gf_decryptText(DataDecryptionKey, readAll(world("program/input/AIG-regcodes.enc")));
    ASSERT_TRUE(doc.load_string(plain.c_str()));
    ASSERT_TRUE(lf_readAigRegcodesDocument(doc, "AIG-regcodes.xml", regcodes));
    for (int i = 0; i < 6 * demo::kPerRole; ++i) {
        const std::string reg = registrationOf(i);
        SCOPED_TRACE(reg);
        const auto record = dbaseFindRecord(reg);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->airline, kAirlines[i % 6]);
        EXPECT_EQ(record->type, kTypes[i % 6]);
        EXPECT_TRUE(std::any_of(regcodes.begin(), regcodes.end(), [&](const RegcodeEntry& e) {
            return std::find(e.regcodes.begin(), e.regcodes.end(), reg) != e.regcodes.end();
        }));
    }
}

TEST_F(DemoWorldTest, TheLiveryScanFindsALiveryForEveryRegistrationCode)
{
    loadDbase();
    std::vector<std::string> lines;
    std::istringstream cfg(readAll(world("ProgramData/Lockheed Martin/Prepar3D v5/simobjects.cfg")));
    for (std::string line; std::getline(cfg, line);) lines.push_back(line.substr(0, line.find('\r')));
    std::vector<fs::path> folders;
    lf_readSimObjectsLines(lines, world("Prepar3D v5"), folders);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(fs::is_directory(folders[0])) << folders[0];

    taskLimit = 4;
    lf_searchLiveriesInFolder(1, folders[0]);
    std::set<std::string> titles;
    for (const Livery& l : ScannedLiveries) titles.insert(l.title);
    EXPECT_EQ(titles.size(), 6u * demo::kPerRole + 2);
    std::vector<RegcodeEntry> regcodes;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(
        gf_decryptText(DataDecryptionKey, readAll(world("program/input/AIG-regcodes.enc"))).c_str()));
    ASSERT_TRUE(lf_readAigRegcodesDocument(doc, "AIG-regcodes.xml", regcodes));
    for (const RegcodeEntry& e : regcodes) {
        if (!e.regcodes.empty()) {
            EXPECT_TRUE(titles.count(e.title)) << e.title;
        }
    }
}

class RecordingAirports : public BglAirportHandler {
public:
    bool linkAirport(ScannedAirport&, int& archivedCount, const std::string&) override
    {
        archivedCount = 0;
        return false;
    }
    void generateAirportFile(ScannedAirport& airport) override { airports.push_back(airport); }
    std::vector<ScannedAirport> airports;
};

TEST_F(DemoWorldTest, TheAddOnSceneryHoldsTheAirportAndItsStands)
{
    const std::string cfg = readAll(world("ProgramData/Lockheed Martin/Prepar3D v5/scenery.cfg"));
    EXPECT_NE(cfg.find("Local=Addon Scenery\\VRMT Demo EHLE"), std::string::npos);
    const fs::path bgl = world("Prepar3D v5/Addon Scenery/VRMT Demo EHLE/scenery/EHLE_AD.bgl");
    ASSERT_TRUE(lf_checkBGLfile(bgl));
    RecordingAirports handler;
    lf_processBGLfile(bgl, handler);
    ASSERT_EQ(handler.airports.size(), 1u);
    EXPECT_EQ(handler.airports[0].icao, demo::kAddonAirport);
    EXPECT_GE(handler.airports[0].stands.size(), static_cast<std::size_t>(demo::kAddonStands));
}

TEST_F(DemoWorldTest, TheRegistryFileNamesTheInstallation)
{
    const fs::path reg = *root_ / "registry.reg";
    demo::writeRegistryFile(reg, world("Prepar3D v5"));
    // The file read as the registry (as VRMT_REGISTRY_FILE has it read off
    // Windows; on Windows scripts/run enters the same value with reg add).
    auto registry = std::make_unique<platform::MemoryRegistry>();
    EXPECT_TRUE(platform::parseRegFileBytes(readAll(reg), *registry).empty());
    platform::setRegistry(std::move(registry));
    EXPECT_TRUE(isP3DInstalled(5));
    const fs::path setup = getP3DSetupPath(5);
    platform::setRegistry(nullptr);
    // SetupPath ends with a separator, as Prepar3D writes it; the folder is
    // compared without it (MinGW's equivalent says false for "dir\" and "dir").
    const fs::path folder = setup.has_filename() ? setup : setup.parent_path();
    EXPECT_TRUE(fs::equivalent(folder, world("Prepar3D v5"))) << setup;
}

// Every stand file of the world loads as the program loads it, and the program
// folder holds no learned stand file (a user's has none at a first start).
TEST_F(DemoWorldTest, TheStandFilesLoad)
{
    struct Row {
        const char* file;
        std::int32_t altitude;
        std::size_t stands;
    };
    const Row rows[] = {
        {"downloads/P3D/archive/stock/EHAM.xml", -11, demo::demoStands().size()},
        {"downloads/P3D/archive/stock/EHRD.xml", -15, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(world(row.file).c_str()));
        AirportHeader header;
        std::vector<Stand> stands;
        EXPECT_EQ(lf_readApfDocument(doc, row.file, header, stands), "");
        EXPECT_EQ(header.altitude, row.altitude);
        EXPECT_EQ(stands.size(), row.stands);
    }

    // The program folder is the one a user unpacks: nothing learned yet.
    EXPECT_FALSE(fs::exists(world("program/airports/learned")));
}

// The scene's parked aircraft stand on the demo airport's stands of their names.
TEST_F(DemoWorldTest, TheSceneParksItsAircraftOnTheDemoAirportsStands)
{
    AirportHeader header;
    const std::vector<Stand> stands = eham(header);
    EXPECT_EQ(header.altitude, -11);

    standin::SceneAirport airport;
    EXPECT_EQ(airport.icao, demo::demoAirport.icao);
    loadDbase();
    const double t0 = 1'700'000'000.0;
    const standin::Scene scene(airport, demo::kPerRole, [t0] { return t0; });
    // An hour on: the silent ones are older by it, the live ones still there.
    const double t = t0 + 3600.0;
    const nlohmann::json parked = scene.parkedData(t);
    const nlohmann::json live = scene.liveData(t, 90, -90, -180, 180);
    int matched = 0, silent = 0;
    std::set<std::string> names;
    for (const auto& [id, entry] : parked.items()) {
        const std::string name = entry[2].get<std::string>();
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.insert(name).second) << "one aircraft a stand";
        const auto stand = std::find_if(stands.begin(), stands.end(), [&](const Stand& s) { return s.name == name; });
        ASSERT_NE(stand, stands.end());
        const bool onStand = std::abs(stand->latitude - entry[0].get<double>()) < 1e-5 &&
                             std::abs(stand->longitude - entry[1].get<double>()) < 1e-5;
        if (!live.contains(id)) {
            // Silent: at its stand, last seen within the hours the service keeps,
            // an aircraft of the database the static parking can show.
            ++silent;
            EXPECT_TRUE(onStand);
            EXPECT_FALSE(stand->cargo);
            const double age = t - entry[5].get<double>();
            EXPECT_GT(age, 3600.0);
            EXPECT_LT(age, 8 * 3600.0);
            const auto db = dbaseFindRecord(entry[4].get<std::string>());
            ASSERT_TRUE(db.has_value()) << entry[4];
            EXPECT_EQ(db->type, entry[3].get<std::string>());
            EXPECT_EQ(entry[6].get<std::string>().substr(0, 3), db->airline);
            continue;
        }
        // The parked ones stand still on their stand; the pushing-back ones have left theirs.
        if (onStand) ++matched;
    }
    EXPECT_GE(matched, demo::kPerRole);
    // Most of what the service reports parked is silent, as a real airport's.
    EXPECT_GT(silent, 2 * demo::kPerRole);
}

// The scene's aircraft at a stand face as the stand does (the true heading
// served), and a push-back leaves it tail first: the engine parks an aircraft
// with its stand's heading and pushes back when the way on lies behind it.
TEST_F(DemoWorldTest, TheScenesPushBacksLeaveTheirStandsTailFirst)
{
    AirportHeader header;
    const std::vector<Stand> stands = eham(header);
    const double t0 = 1'700'000'000.0;
    const standin::Scene scene(standin::SceneAirport{}, demo::kPerRole, [t0] { return t0; });
    int pushing = 0;
    // Every few seconds of a push-back's round (300 s), so each plane is seen at its stand and on its way.
    for (double t = t0; t < t0 + 300.0; t += 5.0) {
        const nlohmann::json now = scene.liveData(t, 90, -90, -180, 180);
        const nlohmann::json later = scene.liveData(t + 5.0, 90, -90, -180, 180);
        const nlohmann::json parked = scene.parkedData(t);
        for (const auto& [id, entry] : parked.items()) {
            SCOPED_TRACE(entry[2].get<std::string>());
            if (entry[4].get<std::string>().rfind("PH-PK", 0) == 0) continue;  // a silent one: never pushed back
            const auto stand = std::find_if(stands.begin(), stands.end(),
                                            [&](const Stand& s) { return s.name == entry[2].get<std::string>(); });
            ASSERT_NE(stand, stands.end());
            ASSERT_TRUE(now.contains(id));
            if (!later.contains(id)) continue;  // a new round, a new flight
            const nlohmann::json &a = now[id], &b = later[id];
            const double served = a[25].get<double>() * geo::degToRad;
            EXPECT_LT(std::abs(geo::foldPi(served - stand->heading)) * geo::radToDeg, 1.0) << "the nose as served";
            const LatLon from{a[1].get<double>(), a[2].get<double>()}, to{b[1].get<double>(), b[2].get<double>()};
            if (distanceNm(from, to) * 1852.0 < 1.0) continue;  // standing
            ++pushing;
            const double way = initialBearing(from, to);
            EXPECT_GT(std::abs(geo::foldPi(way - stand->heading)) * geo::radToDeg, 170.0) << "tail first";
        }
    }
    EXPECT_GT(pushing, 10);
}

}  // namespace

namespace {

// No stand of the demo airport lies beside the runway the scene's aircraft land
// and take off on (from the reference point along its heading): landings roll
// out there at up to 135 kt.
TEST(DemoStands, NoneStandsBesideTheRunway)
{
    const double rwy = demo::demoAirport.runwayHeadingDeg * geo::degToRad;
    for (const demo::DemoStand& s : demo::demoStands()) {
        SCOPED_TRACE(s.name);
        const double n = (s.lat - demo::demoAirport.lat) * 60.0;
        const double e = (s.lon - demo::demoAirport.lon) * 60.0 * std::cos(demo::demoAirport.lat * geo::degToRad);
        const double along = n * std::cos(rwy) + e * std::sin(rwy);
        const double lateralMetres = std::fabs(-n * std::sin(rwy) + e * std::cos(rwy)) * 1852.0;
        if (along > 0) {
            EXPECT_GE(lateralMetres - s.radiusMetres, 100.0);
        }
    }
}

}  // namespace
