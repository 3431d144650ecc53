/*
 * Checks the relative folder and file names that the paths module exposes, and how the per-user
 * data folder is found. The data folder is resolved on first use from the roaming AppData known
 * folder and kept until resetDataFolderPath is called. Each test that touches it resets the cache,
 * so a folder resolved by one test never leaks into the next. When no AppData location can be
 * found, dataFolderPath throws and writes one marked log line instead of making up a folder.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/settings.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// Each case pairs an exposed path with the relative path it must equal. The expectations are built
// with fs::path's operator/, so they carry the system's own separator, just as the exposed paths
// do.
TEST(Paths, NamesAndJoins)
{
    struct Case {
        const fs::path& path;
        fs::path expected;
    };
    const Case cases[] = {
        {inputFolder, "input"},
        {airportsFolder, "airports"},
        {learnedFolder, fs::path("airports") / "learned"},
        {learnedStockFolder, fs::path("airports") / "learned" / "stock"},
        {learnedSimaddonFolder, fs::path("airports") / "learned" / "simaddon"},
        {learnedThirdpartyFolder, fs::path("airports") / "learned" / "thirdparty"},
        {myOrbxFolder, fs::path("airports") / "my_ORBX"},
        {myThirdpartyFolder, fs::path("airports") / "my_thirdparty"},
        {outputFolder, "output"},
        {outputInfoFolder, fs::path("output") / "info"},
        {outputErrorsFolder, fs::path("output") / "errors"},
        {myRegcodesFolder, fs::path("input") / "my_regcodes"},
        {docsFolder, "docs"},
        {tbloFolder, "TBLO"},
        {dbaseEncFileName, "dbase.enc"},
        {dbaseEncPath, fs::path("input") / "dbase.enc"},
        {dbaseXmlPath, fs::path("input") / "dbase.xml"},
        {aigRegcodesEncFileName, "AIG-regcodes.enc"},
        {aigRegcodesEncPath, fs::path("input") / "AIG-regcodes.enc"},
        {aigRegcodesXmlPath, fs::path("input") / "AIG-regcodes.xml"},
        {installerFileName, "install_new_version.exe"},
        {airportListFileName, "airports_p3d.xml"},
        {myParkAirportsPath, fs::path("airports") / "my_park_airports.txt"},
        {liveriesScannedPath, fs::path("output") / "LiveriesScanned.xml"},
        {airportsScanLogPath, fs::path("output") / "info" / "AirportsScanLog.txt"},
        {aircraftCfgWithNoFltsimSectionPath, fs::path("output") / "info" / "AircraftCfgWithNoFltsimSection.txt"},
        {airlineModelConversionsPath, fs::path("output") / "info" / "AirlineModelConversions.txt"},
        {offlineRegcodesPath, fs::path("output") / "info" / "OfflineRegcodes.txt"},
        {inlineRegcodesPath, fs::path("output") / "errors" / "InlineRegcodes.txt"},
        {invalidAirlineCodesPath, fs::path("output") / "errors" / "InvalidAirlineCodes.txt"},
        {invalidAircraftCodesPath, fs::path("output") / "errors" / "InvalidAircraftCodes.txt"},
        {fixesPath, fs::path("output") / "errors" / "Fixes.txt"},
        {invalidAircraftCfgFilesPath, fs::path("output") / "errors" / "InvalidAircraftCfgFiles.txt"},
        {incompleteFltsimSectionsPath, fs::path("output") / "errors" / "IncompleFltsimSections.txt"},
    };
    // The expected path is streamed with a failure so the log names the case that broke, not only
    // the two values.
    for (const auto& c : cases) EXPECT_EQ(c.path, c.expected) << c.expected;
}

// Restores an environment variable at the end of a test.
class EnvGuard {
public:
    // The current value is read before the test changes anything, so the destructor can put it
    // back whatever the test did in between.
    explicit EnvGuard(const char* name) : name_(name), old_(platform::setting(name)) {}
    // Restores the saved text. As the field's comment says, an empty text stands for a variable
    // that was not set.
    ~EnvGuard() { platform::setEnv(name_, old_); }

private:
    const char* name_;
    std::string old_;  // empty: not set
};

TEST(Paths, DataFolderIsResolvedLazilyFromAppData)
{
    ScratchFolder appData;
    // A fresh scratch folder is registered as the roaming AppData folder, so the resolved data
    // folder lies under a path the test owns.
    platform::setKnownFolder(platform::KnownFolder::RoamingAppData, appData.path());
    // Drops any data folder cached earlier, so the next call resolves from the folder just
    // registered.
    resetDataFolderPath();
    EXPECT_EQ(dataFolderPath(), appData / "VRMT_P3D");
    EXPECT_EQ(parametersFilePath(), appData / "VRMT_P3D" / "parameters.xml");

    // The known folder moves after the data folder was resolved; the cached value must not follow
    // it.
    platform::setKnownFolder(platform::KnownFolder::RoamingAppData, appData / "elsewhere");
    EXPECT_EQ(dataFolderPath(), appData / "VRMT_P3D");  // kept once resolved
    // Clears the override and the cache so later tests resolve from the real environment again.
    platform::setKnownFolder(platform::KnownFolder::RoamingAppData, {});
    resetDataFolderPath();
}

// No AppData folder is an error: no folder of that name is made up.
TEST(Paths, MissingAppDataIsAnError)
{
    // The guards are built before the unsets, so their destructors restore all three variables
    // even when an expectation fails.
    EnvGuard appData("VRMT_APPDATA");
    EnvGuard config("XDG_CONFIG_HOME");
    EnvGuard home("HOME");
    // With all three unset, the resolution is expected to find no location at all.
    platform::unsetEnv("VRMT_APPDATA");
    platform::unsetEnv("XDG_CONFIG_HOME");
    platform::unsetEnv("HOME");
    // Opens the log in its own folder so the single line written on failure can be read back.
    ScratchLog log;
    resetDataFolderPath();
    try {
        dataFolderPath();
        // ADD_FAILURE marks the test failed but does not return, so the log check and the reset
        // below still run.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not find the AppData path");
    }
    // The log line is the exception's message behind the "===> " marker; lines() has already
    // dropped the banner.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"===> Could not find the AppData path"});
    // Resets once more so the failed attempt leaves no cached state for the tests that follow.
    resetDataFolderPath();
}

}  // namespace
