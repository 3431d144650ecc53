// The start-up check of the data files against the download-site stand-in on
// loopback: one table of what versions.json and the site say, and what the
// program folder and parameters.xml hold afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include <pugixml.hpp>

#include "core/log.h"
#include "core/options.h"
#include "core/parameters.h"
#include "core/run_state.h"
#include "core/support/scratch_folder.h"
#include "liveries/data_crypto.h"
#include "liveries/support/dbase_fixture.h"
#include "platform/clock.h"
#include "service_standin.h"
#include "shell/update_check.h"
#include "traffic_service/downloader.h"

using standin::Reply;

namespace {

// Returns "<missing>" when the file cannot be opened, so a deleted local file never compares equal
// to an expected file content, not even an empty one; binary mode keeps the encrypted bytes
// exactly as written.
std::string readAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parent folders are created first, so a file can go into the site or input folder before either
// exists; trunc replaces whatever a previous write left there.
void writeAll(const std::filesystem::path& p, const std::string& text)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Builds versions.json with both entries from "a.b.c" strings; sscanf leaves any part it cannot
// read at zero, so "1.2" would give major 1, minor 2, patch 0, and "1.9.9" gives 1, 9, 9.
std::string versionsText(const std::string& aig, const std::string& dbase)
{
    auto entry = [](const std::string& v) {
        int a = 0, b = 0, c = 0;
        std::sscanf(v.c_str(), "%d.%d.%d", &a, &b, &c);
        return "{\"major\":" + std::to_string(a) + ",\"minor\":" + std::to_string(b) + ",\"patch\":" +
               std::to_string(c) + "}";
    };
    return "{\"aig\":" + entry(aig) + ",\"dbase\":" + entry(dbase) + "}";
}

// The site's new data files: encrypted as the real ones, and read as the
// start-up reads them.
const std::string& newDbaseFile()
{
    // A function-local static: the text is encrypted once and every call returns the same bytes,
    // so what the site served and what the table expects compare byte for byte.
    static const std::string f = gf_encryptText(DataDecryptionKey, minimalDbaseXml);
    return f;
}
const std::string& newAigFile()
{
    static const std::string f =
        gf_encryptText(DataDecryptionKey, R"(<AIG-regcodes><livery title="A" reg="G-ABCD"/></AIG-regcodes>)");
    return f;
}
// "new dbase" and "new aig" in the table stand for those files.
std::string fileFor(const std::string& text)
{
    // Any other text, such as "old dbase", is the literal content UpdateWorld writes into the
    // program folder.
    if (text == "new dbase") return newDbaseFile();
    if (text == "new aig") return newAigFile();
    return text;
}

// A program folder (the working folder) with its parameters.xml and Log.txt, old
// copies of both data files, stored versions 1.0.0, and a download site that
// offers versions 1.0.0 and new copies of both files.
class UpdateWorld {
public:
    // Each world gets a random temp folder and becomes the working folder, so relative paths such
    // as input/dbase.enc land in its program folder. Run state and options are reset before the
    // parameters file is set and loaded, so each row starts from defaults plus that file.
    UpdateWorld()
    {
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() / ("vrmt_update_" + std::to_string(rd()));
        std::filesystem::create_directories(root_ / "program" / "input");
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(root_ / "program");
        resetRunState();
        resetOptionsToDefaults();
        setParametersFile(root_ / "program" / "parameters.xml");
        const ParameterLists& l = storedParameterLists();
        loadParameters(l.plainBools, l.checkboxes, l.ints, l.controlInts, l.strings, l.controlStrings);
        gf_openLog(root_ / "program");
        // Stored versions equal the site's 1.0.0, so an unchanged world is the "both up to date"
        // row; each row's setup moves one side.
        AIG_VERSION.set("1.0.0");
        DBASE_VERSION.set("1.0.0");
        writeAll(program("input/dbase.enc"), "old dbase");
        writeAll(program("input/AIG-regcodes.enc"), "old aig");
        writeAll(site("versions.json"), versionsText("1.0.0", "1.0.0"));
        writeAll(site("dbase.enc"), newDbaseFile());
        writeAll(site("AIG-regcodes.enc"), newAigFile());
        // The base URL is read from the server only after start(); its "/downloads/" suffix is the
        // prefix dataRequests strips from request paths.
        server.setDownloadFolder(root_ / "site");
        server.start();
        setDownloadBaseUrl(server.baseUrl() + "/downloads/");
    }
    // Undoes the constructor's global changes (log, download settings, parameters file, options,
    // run state, working folder) before removing the tree; the error_code overload keeps a failed
    // removal from throwing out of the destructor.
    ~UpdateWorld()
    {
        server.stop();
        closeLog();
        resetDownloadSettings();
        setParametersFile({});
        resetOptionsToDefaults();
        resetRunState();
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::filesystem::path program(const std::string& relative) const { return root_ / "program" / relative; }
    std::filesystem::path site(const std::string& relative) const { return root_ / "site" / relative; }

    // The value parameters.xml holds for the option ("" when it was never saved).
    std::string saved(const std::string& name) const
    {
        // The file is read afresh on each call; a missing file, parameter or attribute gives
        // pugixml's empty node, whose as_string() is "", the table's "not saved".
        pugi::xml_document doc;
        doc.load_file(program("parameters.xml").c_str());
        return doc.select_node(("/parameters/parameter[@name='" + name + "']").c_str())
            .node()
            .attribute("value")
            .as_string();
    }
    // The data files asked for, in order.
    std::vector<std::string> dataRequests() const
    {
        std::vector<std::string> names;
        // versions.json requests are skipped, so the list holds only data file names, without the
        // "/downloads/" prefix, in the order they were asked for.
        for (const auto& r : server.requests())
            if (r.path != "/downloads/versions.json") names.push_back(r.path.substr(std::string("/downloads/").size()));
        return names;
    }
    std::string log() const { return readAll(program("Log.txt")); }
    // Every file of the program folder and its input folder whose name ends in ".part".
    bool anyPartFile() const
    {
        // Checked after every row, including failed and cut transfers: any file with the ".part"
        // extension left in the program folder fails the row.
        for (const auto& e : std::filesystem::recursive_directory_iterator(root_ / "program"))
            if (e.path().extension() == ".part") return true;
        return false;
    }

    // Public so rows can push scripted replies for a path and read back the requests the site
    // received.
    standin::FakeTrafficService server;

private:
    std::filesystem::path root_;
    std::filesystem::path previous_;
};

TEST(UpdateCheck, VersionsTable)
{
    // The defaults describe a check that changes nothing: old files kept, nothing saved, nothing
    // forbidden in the log.
    struct Row {
        const char* name;
        std::function<void(UpdateWorld&)> setup;
        std::vector<std::string> requested;  // data files asked for
        std::string aig = "old aig";         // the local files afterwards
        std::string dbase = "old dbase";
        std::string savedAig;  // parameters.xml afterwards ("": not saved)
        std::string savedDbase;
        std::vector<std::string> logged;     // parts of log lines
        std::vector<std::string> notLogged = {};
    };
    // Used both as a line that must appear and, in the no-site row, as one that must not.
    const std::string failedVersions = "===> Downloading version info from my web site failed!";
    const std::vector<Row> rows = {
        {"both up to date", [](UpdateWorld&) {}, {}, "old aig", "old dbase", "", "",
         {"aig version up-to-date", "dbase version up-to-date"}},
        {"no dbase key: aig still handled",
         [](UpdateWorld& w) { writeAll(w.site("versions.json"), R"({"aig":{"major":1,"minor":1,"patch":0}})"); },
         {"AIG-regcodes.enc"}, "new aig", "old dbase", "1.1.0", "",
         {"aig updated to 1.1.0", "dbase version not found", "Downloaded '"}},
        {"equal version, local file deleted: downloaded and the version written again",
         [](UpdateWorld& w) {
             // The local file is gone while the stored "1.0" equals the site's 1.0.0; the row
             // expects a download and "1.0.0" saved, so a missing file is fetched even at an equal
             // version and the version is written in three-part form.
             std::filesystem::remove(w.program("input/dbase.enc"));
             DBASE_VERSION.set("1.0");  // any form of the same version
         },
         {"dbase.enc"}, "old aig", "new dbase", "", "1.0.0", {"aig version up-to-date", "dbase updated to 1.0.0"}},
        {"stored version higher: nothing asked for",
         [](UpdateWorld& w) {
             // Stored versions above the site's (1.0.1 against 1.0.0, 2.0.0 against 1.9.9): no
             // request and no saved value.
             AIG_VERSION.set("1.0.1");
             DBASE_VERSION.set("2.0.0");
             writeAll(w.site("versions.json"), versionsText("1.0.0", "1.9.9"));
         },
         {}, "old aig", "old dbase", "", "", {"aig version up-to-date", "dbase version up-to-date"}},
        {"site higher by minor and by patch: both downloaded",
         [](UpdateWorld& w) { writeAll(w.site("versions.json"), versionsText("1.0.1", "1.2.0")); },
         {"AIG-regcodes.enc", "dbase.enc"}, "new aig", "new dbase", "1.0.1", "1.2.0",
         {"aig updated to 1.0.1", "dbase updated to 1.2.0"}},
        {"no stored version yet: downloaded",
         [](UpdateWorld&) { DBASE_VERSION.set(""); }, {"dbase.enc"}, "old aig", "new dbase", "", "1.0.0",
         {"dbase updated to 1.0.0"}},
        {"a stored version that does not parse counts as none",
         [](UpdateWorld&) { DBASE_VERSION.set("garbage"); }, {"dbase.enc"}, "old aig", "new dbase", "", "1.0.0",
         {"dbase updated to 1.0.0"}},
        {"newer dbase not on the site (404): old file and stored version kept",
         [](UpdateWorld& w) {
             writeAll(w.site("versions.json"), versionsText("1.0.0", "1.1.0"));
             // versions.json offers dbase 1.1.0 but the file is gone from the site, so the request
             // fails; "dbase updated" must not be logged.
             std::filesystem::remove(w.site("dbase.enc"));
         },
         {"dbase.enc"}, "old aig", "old dbase", "", "",
         {"===> Downloading '", "dbase.enc' failed !", "aig version up-to-date"}, {"dbase updated"}},
        {"newer dbase cut mid-transfer: old file and stored version kept",
         [](UpdateWorld& w) {
             writeAll(w.site("versions.json"), versionsText("1.0.0", "1.1.0"));
             // The pushed reply replaces the site's file for this path with a transfer cut short.
             w.server.push("/downloads/dbase.enc", Reply::cutBytes("new dbase, but only half of it"));
         },
         {"dbase.enc"}, "old aig", "old dbase", "", "", {"dbase.enc' failed !"}, {"dbase updated"}},
        // A status 200 with wrong bytes (a captive portal, a broken mirror, a cut
        // file served whole): read as the start-up would read it, and refused.
        {"newer dbase is garbage: old file and stored version kept",
         [](UpdateWorld& w) {
             writeAll(w.site("versions.json"), versionsText("1.0.0", "1.1.0"));
             // An HTML page served in place of the encrypted file; the row expects it refused as
             // undecryptable.
             writeAll(w.site("dbase.enc"), "<html>Please log in</html>");
         },
         {"dbase.enc"}, "old aig", "old dbase", "", "",
         {nativePath("===> The downloaded input/dbase.enc is not usable (Decryption failed)"), "dbase.enc' failed !"},
         {"dbase updated"}},
        {"newer dbase served cut short with status 200: refused",
         [](UpdateWorld& w) {
             writeAll(w.site("versions.json"), versionsText("1.0.0", "1.1.0"));
             // The last 40 bytes of a good encrypted file are dropped while the reply still
             // succeeds.
             writeAll(w.site("dbase.enc"), newDbaseFile().substr(0, newDbaseFile().size() - 40));
         },
         {"dbase.enc"}, "old aig", "old dbase", "", "", {nativePath("input/dbase.enc is not usable")}, {"dbase updated"}},
        {"newer dbase decrypts but lacks a required section: refused",
         [](UpdateWorld& w) {
             writeAll(w.site("versions.json"), versionsText("1.0.0", "1.1.0"));
             // Properly encrypted XML that lacks what minimalDbaseXml has; it must still be
             // refused.
             writeAll(w.site("dbase.enc"), gf_encryptText(DataDecryptionKey, "<aircrafts/>"));
         },
         {"dbase.enc"}, "old aig", "old dbase", "", "", {nativePath("input/dbase.enc is not usable")}, {"dbase updated"}},
        {"newer AIG file empty, another not XML: refused, the good dbase still taken",
         [](UpdateWorld& w) {
             writeAll(w.site("versions.json"), versionsText("1.1.0", "1.1.0"));
             // An unterminated root tag, refused as not XML, while the dbase download in the same
             // check is still accepted and saved as 1.1.0.
             writeAll(w.site("AIG-regcodes.enc"), gf_encryptText(DataDecryptionKey, "<AIG-regcodes"));
         },
         {"AIG-regcodes.enc", "dbase.enc"}, "old aig", "new dbase", "", "1.1.0",
         {nativePath("===> The downloaded input/AIG-regcodes.enc is not usable (not XML"), "dbase updated to 1.1.0"},
         {"aig updated"}},
        {"newer AIG file empty: refused",
         [](UpdateWorld& w) {
             writeAll(w.site("versions.json"), versionsText("1.1.0", "1.0.0"));
             // An empty body for the AIG file; dbase stays at 1.0.0, so only the AIG file is asked
             // for.
             writeAll(w.site("AIG-regcodes.enc"), "");
         },
         {"AIG-regcodes.enc"}, "old aig", "old dbase", "", "", {nativePath("input/AIG-regcodes.enc is not usable")},
         {"aig updated"}},
        {"versions.json not on the site", [](UpdateWorld& w) { std::filesystem::remove(w.site("versions.json")); }, {},
         "old aig", "old dbase", "", "", {failedVersions}, {"up-to-date"}},
        {"versions.json not JSON (a captive portal's page)",
         [](UpdateWorld& w) { writeAll(w.site("versions.json"), "<html>Please log in</html>"); }, {}, "old aig",
         "old dbase", "", "", {"===> versions.json is not valid JSON"}, {"up-to-date"}},
        {"versions.json not an object",
         [](UpdateWorld& w) { writeAll(w.site("versions.json"), "[1,2,3]"); }, {}, "old aig", "old dbase", "", "",
         {"===> versions.json is not a JSON object"}, {"up-to-date"}},
        {"\"major\" a string: that entry ignored, the other handled",
         [](UpdateWorld& w) {
             writeAll(w.site("versions.json"),
                      R"({"aig":{"major":1,"minor":0,"patch":0},"dbase":{"major":"2","minor":0,"patch":0}})");
         },
         {}, "old aig", "old dbase", "", "",
         {"aig version up-to-date", "===> versions.json: the 'dbase' entry is no version number (\"major\" is not an integer)"},
         {"dbase version up-to-date"}},
        {"\"patch\" missing",
         [](UpdateWorld& w) {
             writeAll(w.site("versions.json"), R"({"aig":{"major":3,"minor":0},"dbase":{"major":1,"minor":0,"patch":0}})");
         },
         {}, "old aig", "old dbase", "", "", {"the 'aig' entry is no version number (\"patch\" is missing)"},
         {"aig updated"}},
        {"negative, fractional and huge numbers, an entry that is no object",
         [](UpdateWorld& w) {
             writeAll(w.site("versions.json"),
                      R"({"aig":{"major":-1,"minor":0,"patch":0},"dbase":{"major":1.5,"minor":0,"patch":0},"x":[]})");
         },
         {}, "old aig", "old dbase", "", "", {"'aig' entry is no version number", "'dbase' entry is no version number"}},
        {"entry no object",
         [](UpdateWorld& w) { writeAll(w.site("versions.json"), R"({"aig":"1.0.0","dbase":{"major":99999999999,"minor":0,"patch":0}})"); },
         {}, "old aig", "old dbase", "", "", {"'aig' entry is no version number (not an object)", "\"major\" is too large"}},
        {"no download site: one line, nothing asked",
         [](UpdateWorld&) { setDownloadBaseUrl(""); }, {}, "old aig", "old dbase", "", "",
         {"No download site is set (VRMT_DOWNLOAD_URL)"}, {"up-to-date", failedVersions}},
        {"a site that never answers is given up by the time limit",
         [](UpdateWorld& w) {
             // A reply that never answers; the scaled clock installed here stays in force only for
             // this row, since the loop clears it after checkForUpdates returns.
             w.server.push("/downloads/versions.json", Reply::hang());
             platform::setClock(std::make_shared<platform::ScaledClock>(0.001));
         },
         {}, "old aig", "old dbase", "", "", {failedVersions}},
    };
    // Each row gets its own world, so files, stored versions and pushed replies never carry over;
    // the clock is cleared before the assertions so a failed expectation cannot leave it set for
    // the next row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateWorld w;
        row.setup(w);
        checkForUpdates();
        platform::setClock(nullptr);
        EXPECT_EQ(w.dataRequests(), row.requested);
        EXPECT_EQ(readAll(w.program("input/AIG-regcodes.enc")), fileFor(row.aig));
        EXPECT_EQ(readAll(w.program("input/dbase.enc")), fileFor(row.dbase));
        EXPECT_EQ(w.saved("AIG_VERSION"), row.savedAig);
        EXPECT_EQ(w.saved("DBASE_VERSION"), row.savedDbase);
        EXPECT_FALSE(w.anyPartFile());
        const std::string log = w.log();
        // Each expected part may sit anywhere in Log.txt; a miss prints the part and the whole
        // log.
        for (const auto& part : row.logged) EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
        for (const auto& part : row.notLogged) EXPECT_EQ(log.find(part), std::string::npos) << part << "\n" << log;
        // headers.at throws when a request has no user-agent header, so a request without one
        // fails the test as well.
        for (const auto& r : w.server.requests()) EXPECT_EQ(r.headers.at("user-agent"), "VRMT");
    }
}

// Closing the program while a data file comes ends the transfer; nothing changes.
TEST(UpdateCheck, ClosingEndsATransferAndKeepsTheOldFile)
{
    UpdateWorld w;
    writeAll(w.site("versions.json"), versionsText("1.0.0", "1.1.0"));
    w.server.push("/downloads/dbase.enc", Reply::hang());
    // The hang reply keeps the dbase transfer open, so only closingFlag can end it; it is set only
    // once the site has seen that request, so the transfer is already under way.
    std::thread closer([&] {
        if (w.server.waitForRequests("/downloads/dbase.enc", 1)) closingFlag = true;
    });
    checkForUpdates();
    closer.join();
    // After the transfer ends the old file, the unsaved version and the absence of any ".part"
    // file show that nothing changed.
    EXPECT_EQ(readAll(w.program("input/dbase.enc")), "old dbase");
    EXPECT_EQ(w.saved("DBASE_VERSION"), "");
    EXPECT_FALSE(w.anyPartFile());
}

}  // namespace
