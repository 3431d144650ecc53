/*
 * Exercises platform::InstanceLock: acquire returns an owning pointer (null when refused) and can
 * fill an optional problem text, and defaultLockFolder picks where the lock lives. The tests check
 * one holder per folder even within one process, a refusal that says why, planted links and other
 * users' files, takeover after a killed holder, and the folder chosen from the environment. Each
 * test works under the temporary folder in a name that carries the process id. It removes that
 * folder first and again at the end.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

TEST(InstanceLock, OneHolderPerFolderAlsoInOneProcess)
{
    // The process id keeps parallel runs apart; remove_all clears what an earlier run left.
    const auto folder = std::filesystem::temp_directory_path() / ("vrmt_lock_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto first = platform::InstanceLock::acquire(folder);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder / platform::instanceLockFileName));
    // A second acquire in the same process is refused, so the lock is not held per process only.
    EXPECT_EQ(platform::InstanceLock::acquire(folder), nullptr);
    EXPECT_NE(platform::InstanceLock::acquire(folder / "other"), nullptr) << "another folder is another lock";
    // Dropping the owning pointer releases the lock, as the next acquire shows.
    first.reset();
    EXPECT_NE(platform::InstanceLock::acquire(folder), nullptr) << "released with its holder";
    std::filesystem::remove_all(folder);
}

// A refused lock says whether another program holds it (no problem) or the
// lock file cannot be made (the problem names it), so the caller can tell the user.
TEST(InstanceLock, WhyARefusal)
{
    const auto folder = std::filesystem::temp_directory_path() / ("vrmt_lock_why_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // A plain file, so a path beneath it can never become a folder.
    std::ofstream(folder / "a file") << "x";
    // Kept alive through the loop, so the "held" row meets a live holder.
    const auto held = platform::InstanceLock::acquire(folder / "held");
    ASSERT_NE(held, nullptr);
    struct Row {
        const char* name;
        std::filesystem::path folder;
        bool acquired;
        std::string problemStart;  // empty: no problem
    };
    const Row rows[] = {
        {"free", folder / "free", true, ""},
        {"held by another", folder / "held", false, ""},
        {"under a file: no lock folder can be made", folder / "a file" / "sub", false, "cannot make its lock folder "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Preset to a non-empty text so the checks prove acquire empties it when there is no
        // problem.
        std::string problem = "not cleared";
        const auto lock = platform::InstanceLock::acquire(row.folder, &problem);
        EXPECT_EQ(lock != nullptr, row.acquired);
        EXPECT_EQ(problem.substr(0, row.problemStart.size()), row.problemStart);
        EXPECT_EQ(problem.empty(), row.problemStart.empty()) << problem;
    }
    std::filesystem::remove_all(folder);
}

std::string fileText(const std::filesystem::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What others may leave where the lock goes. None of it may hold the lock for
// this user or be written through; each is refused with a problem that says
// what it is, and the files stay as they were.
TEST(InstanceLock, WhatOthersLeaveHasNoEffect)
{
    const auto top = std::filesystem::temp_directory_path() / ("vrmt_lock_planted_" + std::to_string(::getpid()));
    std::filesystem::remove_all(top);
    std::filesystem::create_directories(top);
    // Each planted link points here; the file is rewritten before every row and must still read
    // "precious" after it.
    const auto victim = top / "victim.txt";
    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path& folder)> plant;
        bool needsRoot;  // giving a file to another user
        std::string problemPart;
    };
    const Row rows[] = {
        {"a link where the lock file goes",
         [&](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder);
             // Opening the lock file through this link would write into the victim.
             std::filesystem::create_symlink(victim, folder / platform::instanceLockFileName);
         },
         false, "is a symbolic link"},
        {"a dangling link where the lock file goes (O_CREAT would make its target)",
         [&](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder);
             // The link's target does not exist; a create that followed it would make
             // made-through-link, checked below.
             std::filesystem::create_symlink(top / "made-through-link", folder / platform::instanceLockFileName);
         },
         false, "is a symbolic link"},
        {"another user's lock file",
         [&](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder);
             std::ofstream(folder / platform::instanceLockFileName) << "theirs";
             // Handing the file to a different user id takes root, hence needsRoot.
             ASSERT_EQ(::chown((folder / platform::instanceLockFileName).c_str(), 54321, 54321), 0);
         },
         true, "belongs to another user"},
        {"a folder anyone may write to",
         [&](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder);
             ::chmod(folder.c_str(), 01777);
         },
         false, "may be written by other users"},
        {"another user's folder",
         [&](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder);
             ASSERT_EQ(::chown(folder.c_str(), 54321, 54321), 0);
         },
         true, "belongs to another user"},
        {"a link for the folder",
         [&](const std::filesystem::path& folder) {
             std::filesystem::create_directories(top / "elsewhere");
             // The lock folder itself is a link; acquire must not make anything inside its target,
             // which stays empty.
             std::filesystem::create_directory_symlink(top / "elsewhere", folder);
         },
         false, "is not a folder"},
    };
    int i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows that need root are skipped, and i is not advanced for them.
        if (row.needsRoot && ::geteuid() != 0) continue;  // only root can give a file away
        std::ofstream(victim, std::ios::trunc) << "precious";
        // A fresh folder per row, so one row's plant never meets another's.
        const auto folder = top / ("case" + std::to_string(i++));
        row.plant(folder);
        std::string problem;
        // Every row must be refused, with a problem naming the cause.
        const auto lock = platform::InstanceLock::acquire(folder, &problem);
        EXPECT_EQ(lock, nullptr);
        EXPECT_NE(problem.find(row.problemPart), std::string::npos) << problem;
        EXPECT_EQ(fileText(victim), "precious");
        EXPECT_FALSE(std::filesystem::exists(top / "made-through-link"));
        EXPECT_TRUE(!std::filesystem::exists(top / "elsewhere") || std::filesystem::is_empty(top / "elsewhere"))
            << "nothing made through the folder's link";
    }
    std::filesystem::remove_all(top);
}

// A program killed while it held the lock leaves its file; the next one takes
// it over. One that still runs keeps it (a refusal without a problem).
TEST(InstanceLock, AKilledHolderIsTakenOverALivingOneIsNot)
{
    const auto folder = std::filesystem::temp_directory_path() / ("vrmt_lock_killed_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    // The pipe lets the child report whether it got the lock before the parent tries.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child holds the lock until it is killed. _exit skips the test framework's exit handlers
    // in the copied process.
    if (child == 0) {
        auto lock = platform::InstanceLock::acquire(folder);
        const char c = lock ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();  // held until killed
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has written its answer.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    std::string problem = "not cleared";
    // A living holder in another process is refused with an empty problem, not an error.
    EXPECT_EQ(platform::InstanceLock::acquire(folder, &problem), nullptr) << "the living holder keeps it";
    EXPECT_EQ(problem, "");
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // SIGKILL gives the holder no chance to remove its file, so a takeover cannot depend on the
    // file being gone.
    EXPECT_TRUE(std::filesystem::exists(folder / platform::instanceLockFileName)) << "the killed one left its file";
    // The problem text is streamed out only to explain a failure.
    EXPECT_NE(platform::InstanceLock::acquire(folder, &problem), nullptr) << problem;
    ::close(ready[0]);
    ::close(ready[1]);
    std::filesystem::remove_all(folder);
}

// Without a setting the lock is never in the shared temporary folder, where
// another user may make the file (or a link) first: the runtime folder when it
// is the user's own, else the profile.
TEST(InstanceLock, TheDefaultFolderIsTheUsersOwn)
{
    // Keeps both the value and whether it was set, so restore can unset a variable that was absent
    // before.
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return std::pair<std::string, bool>(v ? v : "", v != nullptr);
    };
    const auto lockDir = keep("VRMT_LOCK_DIR");
    const auto runtime = keep("XDG_RUNTIME_DIR");
    const auto home = keep("HOME");
    // A folder only this user may use, standing in for a proper runtime folder.
    const auto own = std::filesystem::temp_directory_path() / ("vrmt_lock_runtime_" + std::to_string(::getpid()));
    std::filesystem::create_directories(own);
    ::chmod(own.c_str(), 0700);
    ::unsetenv("VRMT_LOCK_DIR");
    ::setenv("HOME", "/home/someone", 1);
    struct Row {
        const char* name;
        const char* runtimeDir;  // nullptr: unset
        std::filesystem::path expected;
    };
    const Row rows[] = {
        {"the runtime folder", own.c_str(), own},
        {"no runtime folder: the profile", nullptr, "/home/someone/.local/state/vormeth"},
        {"a runtime folder anyone may write to is not used", "/tmp", "/home/someone/.local/state/vormeth"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.runtimeDir)
            ::setenv("XDG_RUNTIME_DIR", row.runtimeDir, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        // The folder is only computed here; nothing is created under /home/someone.
        EXPECT_EQ(platform::InstanceLock::defaultLockFolder(), row.expected);
    }
    // Puts each variable back as it was, including absent.
    const auto restore = [](const char* name, const std::pair<std::string, bool>& v) {
        if (v.second)
            ::setenv(name, v.first.c_str(), 1);
        else
            ::unsetenv(name);
    };
    restore("VRMT_LOCK_DIR", lockDir);
    restore("XDG_RUNTIME_DIR", runtime);
    restore("HOME", home);
    std::filesystem::remove_all(own);
}

TEST(InstanceLock, TheFolderSetting)
{
    ::setenv("VRMT_LOCK_DIR", "/tmp/vrmt-lock-setting", 1);
    // A set folder is answered as given, even under /tmp.
    EXPECT_EQ(platform::InstanceLock::defaultLockFolder(), "/tmp/vrmt-lock-setting");
    ::unsetenv("VRMT_LOCK_DIR");
    // Without the setting, some folder is still answered.
    EXPECT_FALSE(platform::InstanceLock::defaultLockFolder().empty());
}

}  // namespace
