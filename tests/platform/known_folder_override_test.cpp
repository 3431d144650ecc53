// setKnownFolder: a folder set in place of the system's is answered for that
// folder only, and an empty path gives the system's answer back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/known_folders.h"
#include "platform/settings.h"

namespace {

using platform::KnownFolder;

TEST(KnownFolderOverride, AnswersTheSetFolderForThatFolderOnly)
{
    const KnownFolder all[] = {KnownFolder::RoamingAppData, KnownFolder::ProgramData, KnownFolder::Documents,
                               KnownFolder::PublicDocuments};
    for (KnownFolder set : all) {
        SCOPED_TRACE(static_cast<int>(set));
        std::optional<std::filesystem::path> before[4];
        for (KnownFolder f : all) before[static_cast<int>(f)] = platform::knownFolder(f);
        const std::filesystem::path mine = std::filesystem::temp_directory_path() / "vrmt-known-folder";
        platform::setKnownFolder(set, mine);
        for (KnownFolder f : all) {
            if (f == set) {
                EXPECT_EQ(platform::knownFolder(f), mine);
            } else {
                EXPECT_EQ(platform::knownFolder(f), before[static_cast<int>(f)]);
            }
        }
        platform::setKnownFolder(set, {});
        EXPECT_EQ(platform::knownFolder(set), before[static_cast<int>(set)]);
    }
}

// The environment as the settings read it: UTF-8 in and out, also beyond ASCII
// (Windows keeps it in UTF-16), and an empty text removes the variable.
TEST(Environment, SetReadAndRemove)
{
    struct Row {
        const char* name;
        std::string value;
    };
    const Row rows[] = {
        {"ASCII", "http://127.0.0.1:8080/"},
        {"beyond ASCII", "C:\\Users\\Z\xC3\xBCrich\\\xE6\x9D\xB1\xE4\xBA\xAC"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::setEnv("VRMT_ENV_TEST", r.value);
        EXPECT_EQ(platform::setting("VRMT_ENV_TEST"), r.value);
        platform::setEnv("VRMT_ENV_TEST", "");
        EXPECT_EQ(platform::setting("VRMT_ENV_TEST"), "");
        platform::setEnv("VRMT_ENV_TEST", r.value);
        platform::unsetEnv("VRMT_ENV_TEST");
        EXPECT_EQ(platform::setting("VRMT_ENV_TEST"), "");
    }
}

// The program's own file: an absolute path to the running test program, which
// exists; test fixtures lay out their worlds beside it.
TEST(ExecutablePath, IsTheRunningProgram)
{
    const auto exe = platform::executablePath();
    ASSERT_TRUE(exe.has_value());
    EXPECT_TRUE(exe->is_absolute()) << exe->string();
    EXPECT_TRUE(std::filesystem::is_regular_file(*exe)) << exe->string();
    EXPECT_NE(exe->filename().string().find("known_folder_override_test"), std::string::npos) << exe->string();
}

}  // namespace
