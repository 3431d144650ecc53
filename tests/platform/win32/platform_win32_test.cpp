// The Win32 platform layer against the system itself: the named mutex, the
// registry, the shell's known folders, files over UTF-16 paths, thread names,
// the timer period and a pipe's writes.

#include <gtest/gtest.h>

#include <windows.h>
#include <timeapi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <atomic>
#include <mutex>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_probe.h"
#include "platform/fs_path.h"
#include "platform/instance_lock.h"
#include "platform/io_thread.h"
#include "platform/known_folders.h"
#include "platform/net.h"
#include "platform/registry.h"
#include "platform/thread_name.h"
#include "platform/timer_resolution.h"

namespace {

using namespace platform;

bool mutexExists()
{
    HANDLE h = ::OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\$Vormeth_P3D$");
    if (h == nullptr) return false;
    ::CloseHandle(h);
    return true;
}

TEST(Win32InstanceLock, TheNamedMutexIsHeldOnceAndReleasedWithItsHolder)
{
    ASSERT_FALSE(mutexExists());
    std::string problem = "not cleared";
    auto first = InstanceLock::acquire(InstanceLock::defaultLockFolder(), &problem);
    ASSERT_NE(first, nullptr) << problem;
    EXPECT_TRUE(problem.empty());
    EXPECT_TRUE(mutexExists()) << "the mutex carries the program's name";
    problem = "not cleared";
    EXPECT_EQ(InstanceLock::acquire(InstanceLock::defaultLockFolder(), &problem), nullptr);
    EXPECT_TRUE(problem.empty()) << "a holder is no problem: " << problem;
    first.reset();
    EXPECT_FALSE(mutexExists());
    EXPECT_NE(InstanceLock::acquire(), nullptr) << "released with its holder";
}

// Another process holds it: this one is refused.
TEST(Win32InstanceLock, AnotherProcessHoldingTheMutexRefusesThisOne)
{
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" --gtest_filter=Win32InstanceLock.HolderChild";
    SetEnvironmentVariableW(L"VRMT_HOLD_MUTEX", L"1");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    SetEnvironmentVariableW(L"VRMT_HOLD_MUTEX", nullptr);
    bool seen = false;
    for (int i = 0; i < 2000 && !(seen = mutexExists()); ++i) ::Sleep(5);
    EXPECT_TRUE(seen) << "the child did not take the mutex";
    if (seen) {
        EXPECT_EQ(InstanceLock::acquire(), nullptr);
    }
    ::TerminateProcess(pi.hProcess, 0);
    ::WaitForSingleObject(pi.hProcess, 10000);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    EXPECT_NE(InstanceLock::acquire(), nullptr) << "the system released it with the process";
}

TEST(Win32InstanceLock, HolderChild)
{
    if (GetEnvironmentVariableW(L"VRMT_HOLD_MUTEX", nullptr, 0) == 0) return;  // only as the child above
    auto held = InstanceLock::acquire();
    ::Sleep(60000);  // ended by the parent
}

class Win32Registry : public ::testing::Test {
protected:
    static constexpr const wchar_t* key = L"Software\\Vormeth tests\\Prepar3D v6";
    void SetUp() override
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Vormeth tests");
        const std::wstring path = L"D:\\Sims\\P3D v6 \u00e9t\u00e9\\";
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"SetupPath", REG_SZ, path.c_str(),
                                    static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        const DWORD port = 500;
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Port", REG_DWORD, &port, sizeof port), ERROR_SUCCESS);
        const std::wstring def = L"default";
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key, nullptr, REG_SZ, def.c_str(),
                                    static_cast<DWORD>((def.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Vormeth tests"); }
};

TEST_F(Win32Registry, ReadsStringsAndAnswersWithTheSystemsCodes)
{
    const auto reg = makeSystemRegistry();
    const std::u16string sub = u"Software\\vormeth TESTS\\Prepar3D v6";  // names compare without case
    struct Row {
        const char* what;
        std::u16string subKey;
        std::u16string name;
        std::int32_t code;
        std::u16string value;
    } rows[] = {
        {"a string", sub, u"setuppath", regSuccess, u"D:\\Sims\\P3D v6 \u00e9t\u00e9\\"},
        {"the default value", sub, u"", regSuccess, u"default"},
        {"a number", sub, u"Port", regUnsupportedType, u"unchanged"},
        {"no such value", sub, u"Missing", regFileNotFound, u"unchanged"},
        {"no such key", u"Software\\Vormeth tests\\Prepar3D v9", u"SetupPath", regFileNotFound, u"unchanged"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::u16string value = u"unchanged";
        EXPECT_EQ(reg->getString(RegRoot::CurrentUser, row.subKey, row.name, value), row.code);
        EXPECT_EQ(value, row.value);
    }
    EXPECT_EQ(reg->openKey(RegRoot::CurrentUser, sub), regSuccess);
    EXPECT_EQ(reg->openKey(RegRoot::CurrentUser, u"Software\\Vormeth tests\\none"), regFileNotFound);
}

TEST(Win32KnownFolders, TheShellsFoldersExist)
{
    for (const KnownFolder f : {KnownFolder::RoamingAppData, KnownFolder::Documents, KnownFolder::ProgramData,
                                KnownFolder::PublicDocuments}) {
        SCOPED_TRACE(static_cast<int>(f));
        const auto folder = knownFolder(f);
        ASSERT_TRUE(folder.has_value());
        EXPECT_TRUE(folder->is_absolute()) << pathText(*folder);
        EXPECT_TRUE(std::filesystem::is_directory(*folder)) << pathText(*folder);
    }
    EXPECT_NE(knownFolder(KnownFolder::RoamingAppData), knownFolder(KnownFolder::Documents));
}

// Names beyond the ANSI code page reach the system whole through toFsPath.
TEST(Win32Files, ProbesAndFoldersOverUtf16Paths)
{
    const auto base = std::filesystem::temp_directory_path() / L"vrmt \u2708 files";
    std::filesystem::remove_all(base);
    const std::string folderText = pathText(base) + "\\Z\u00fcrich \u0394\u03b9\u03b1 \u6771\u4eac";
    const auto folder = toFsPath(folderText);
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    const auto file = toFsPath(folderText + "\\aircraft \u2708.cfg");
    std::ofstream(file, std::ios::binary) << "[fltsim.0]\r\ntitle=x\r\n";
    struct Row {
        const char* what;
        std::filesystem::path path;
        int openError;
        std::string bytes;
    } rows[] = {
        {"a file", file, 0, "[fltsim.0]"},
        {"a missing file", toFsPath(folderText + "\\none.cfg"), ERROR_FILE_NOT_FOUND, ""},
        {"a missing folder", toFsPath(folderText + "\\none\\x.cfg"), ERROR_PATH_NOT_FOUND, ""},
        {"a folder", folder, ERROR_ACCESS_DENIED, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const FileStart start = readFileStart(row.path, 10);
        EXPECT_EQ(start.openError, row.openError);
        EXPECT_EQ(start.bytes, row.bytes);
        EXPECT_FALSE(start.readError);
    }
    // Shared with a writer that holds the file open, as a simulator does.
    HANDLE writer = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    {
        ReadOnlyFile open(file);
        EXPECT_TRUE(open.isOpen());
        EXPECT_EQ(open.size(), std::optional<std::uint64_t>(21));
        char head[10];
        EXPECT_EQ(open.read(head, sizeof head), sizeof head);
        EXPECT_EQ(std::string(head, sizeof head), "[fltsim.0]");
    }
    ::CloseHandle(writer);
    std::filesystem::remove_all(base);
}

TEST(Win32ThreadName, TheSystemKeepsTheName)
{
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    ASSERT_NE(get, nullptr);
    std::wstring seen;
    std::thread t([&] {
        nameThisThread("vrmt-worker \u00e9");
        PWSTR name = nullptr;
        if (SUCCEEDED(get(::GetCurrentThread(), &name)) && name) seen = name;
        ::LocalFree(name);
    });
    t.join();
    EXPECT_EQ(seen, L"vrmt-worker \u00e9");
}

// Wine cannot show the effect of the period (its sleeps are fine-grained
// anyway): the guard takes it and gives it back.
TEST(Win32TimerResolution, TheOneMillisecondPeriodIsTakenAndGivenBack)
{
    EXPECT_EQ(TimerResolutionGuard::held(), 0);
    {
        const TimerResolutionGuard guard;
        EXPECT_EQ(TimerResolutionGuard::held(), 1);
        {
            const TimerResolutionGuard inner;
            EXPECT_EQ(TimerResolutionGuard::held(), 2);
        }
        EXPECT_EQ(TimerResolutionGuard::held(), 1);
    }
    EXPECT_EQ(TimerResolutionGuard::held(), 0);
}

// Path texts on Windows: the text is the path, as written; a drive root set by
// a test (its fake drives) takes the place of the drive letter, and going back
// to none gives the system's drives again.
TEST(Win32ToFsPath, TheTextIsThePathAndAFakeDriveRootTakesTheDrivesPlace)
{
    struct Row {
        const char* name;
        const char* root;  // set by setDriveRoot, or none
        const char* text;
        const char* path;  // as UTF-8
    };
    const Row rows[] = {
        {"empty", nullptr, "", ""},
        {"relative, as written", nullptr, "airports\\learned/thirdparty\\P/ABCD.xml",
         "airports\\learned/thirdparty\\P/ABCD.xml"},
        {"a drive", nullptr, "D:\\Scenery\\EHAM", "D:\\Scenery\\EHAM"},
        {"a drive written with '/'", nullptr, "c:/ProgramData/x", "c:/ProgramData/x"},
        {"a share", nullptr, "\\\\server\\share\\f", "\\\\server\\share\\f"},
        {"beyond ASCII", nullptr, "Caf\xC3\xA9\\Liv\xC3\xA9ries", "Caf\xC3\xA9\\Liv\xC3\xA9ries"},
        {"a fake drive", "C:\\fake", "D:\\Scenery\\X", "C:\\fake\\D\\Scenery\\X"},
        {"a fake drive, bare", "C:\\fake", "C:", "C:\\fake\\C"},
        {"a fake drive, relative on it", "C:\\fake", "E:rel\\x", "C:\\fake\\E\\rel\\x"},
        {"relative beside a fake drive", "C:\\fake", "airports/x.xml", "airports/x.xml"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        platform::setDriveRoot(r.root ? std::filesystem::path(r.root) : std::filesystem::path());
        EXPECT_EQ(platform::pathText(platform::toFsPath(r.text)), r.path);
        platform::setDriveRoot({});
    }
    EXPECT_EQ(platform::pathText(platform::toFsPath("D:\\X")), "D:\\X") << "the system's drives once the root is gone";
}

// A pipe and its two ends, as a connection of the simulator link has them.
struct PipePair {
    platform::net::Socket client = platform::net::invalidSocket, server = platform::net::invalidSocket;
};

PipePair connectPipePair()
{
    using namespace platform::net;
    const std::string name = "\\\\.\\pipe\\vrmt-win32-test-" + std::to_string(::GetCurrentProcessId());
    int err = 0;
    PipePair p;
    const Listener l = listenPipe(name, &err);
    if (l.fd == invalidSocket) return p;
    p.client = connectPipe(name, &err);
    p.server = acceptClient(l.fd, &err);
    closeSocket(l.fd);
    return p;
}

// Four pipe buffers of 64 KiB; every 4-byte word is its own number.
std::vector<std::uint8_t> numberedBytes()
{
    std::vector<std::uint8_t> bytes(4 * 65536);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i / 4) >> (8 * (i % 4)));
    return bytes;
}

// Reads the pipe's end until the stream ends, adding what came to `got`.
void readToEnd(platform::net::Socket s, std::vector<std::uint8_t>& got)
{
    std::array<std::uint8_t, 4096> buf{};
    for (;;) {
        int err = 0;
        const long n = platform::net::recvSome(s, buf, &err);
        if (n <= 0) return;
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
}

// The reader has a read waiting when a write without blocking comes that the
// pipe cannot take at once: the write reports what went, to the byte, and the
// rest, sent after it, follows it. (Cancelled once the read had taken its
// part, such a write reported none sent, and that part arrived twice.)
TEST(Win32Pipes, AWriteWithoutBlockingReportsTheBytesItMoved)
{
    using namespace platform::net;
    const PipePair p = connectPipePair();
    ASSERT_NE(p.client, invalidSocket);
    ASSERT_NE(p.server, invalidSocket);
    setNonBlocking(p.client, true);
    const std::vector<std::uint8_t> sent = numberedBytes();
    // A read of the server's end, waiting: the pipe is empty.
    const HANDLE serverHandle = ::LongToHandle(static_cast<LONG>(p.server));
    std::array<std::uint8_t, 4096> first{};
    OVERLAPPED read{};
    read.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_FALSE(::ReadFile(serverHandle, first.data(), static_cast<DWORD>(first.size()), nullptr, &read));
    ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    int err = 0;
    const long n = sendSome(p.client, sent, &err);
    if (n < 0) {
        EXPECT_EQ(err, EAGAIN);
    }
    const std::size_t at = n < 0 ? 0 : static_cast<std::size_t>(n);
    std::vector<std::uint8_t> got;
    std::thread reader([&] {
        DWORD firstSize = 0;
        if (!::GetOverlappedResult(serverHandle, &read, &firstSize, TRUE)) return;
        got.assign(first.begin(), first.begin() + firstSize);
        readToEnd(p.server, got);
    });
    EXPECT_TRUE(sendAll(p.client, std::span<const std::uint8_t>(sent).subspan(at)));
    closeSocket(p.client);
    reader.join();  // the stream's end ends its read
    ::CloseHandle(read.hEvent);
    EXPECT_EQ(got.size(), sent.size());
    const auto wrong = std::mismatch(got.begin(), got.end(), sent.begin(), sent.end());
    EXPECT_EQ(wrong.first - got.begin(), static_cast<std::ptrdiff_t>(std::min(got.size(), sent.size())))
        << "the first wrong byte";
    closeSocket(p.server);
}

// A pipe's reader takes 96 KiB of a 256 KiB write and no more: the write does
// not end in 5 s and is cancelled. How much of it went is not known, so it
// fails, and so does every later write: what the reader gets is the beginning
// of what was written, never followed by bytes of another write.
TEST(Win32Pipes, AWriteThatDidNotEndInTimeEndsThePipesWriting)
{
    using namespace platform::net;
    const PipePair p = connectPipePair();
    const Socket client = p.client, server = p.server;
    ASSERT_NE(client, invalidSocket);
    ASSERT_NE(server, invalidSocket);
    const std::vector<std::uint8_t> sent = numberedBytes();
    int err = 0;
    std::vector<std::uint8_t> got;
    std::thread reader([&] {
        std::array<std::uint8_t, 4096> buf{};
        while (got.size() < 96 * 1024) {
            int readError = 0;
            const long n = recvSome(server, buf, &readError);
            if (n <= 0) return;
            got.insert(got.end(), buf.begin(), buf.begin() + n);
        }
    });
    EXPECT_EQ(sendSome(client, sent, &err), -1);
    EXPECT_EQ(err, WSAETIMEDOUT);
    const std::array<std::uint8_t, 5> after{'a', 'f', 't', 'e', 'r'};
    err = 0;
    EXPECT_EQ(sendSome(client, after, &err), -1) << "a write after one of unknown extent";
    EXPECT_EQ(err, WSAETIMEDOUT);
    EXPECT_FALSE(sendAll(client, after));
    closeSocket(client);
    reader.join();  // (the close ends its read where it got less)
    readToEnd(server, got);
    ASSERT_LE(got.size(), sent.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin())) << got.size() << " bytes read";
    closeSocket(server);
}

// An I/O thread's handler whose owner writes on its own thread: what the
// thread is left to write, and how the stream ended.
class OwnerWrites : public platform::IoHandler {
public:
    bool ioOpen() override { return open_.load(); }
    std::span<std::uint8_t> readSpace() override { return buf_; }
    void onRead(std::size_t) override {}
    std::span<const std::uint8_t> pendingWrite() override
    {
        const std::lock_guard lock(m_);
        return std::span<const std::uint8_t>(out_).subspan(written_);
    }
    void onWritten(std::size_t n) override
    {
        const std::lock_guard lock(m_);
        written_ += n;
    }
    void onIoEnd(platform::IoEnd end, int osError) override
    {
        const std::lock_guard lock(m_);
        end_ = end;
        endError_ = osError;
        open_ = false;
    }
    // Left to the thread; it is woken after.
    void queue(std::span<const std::uint8_t> bytes)
    {
        const std::lock_guard lock(m_);
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    bool ended(platform::IoEnd& end, int& osError)
    {
        const std::lock_guard lock(m_);
        end = end_;
        osError = endError_;
        return !open_.load();
    }

private:
    std::atomic<bool> open_{true};
    std::array<std::uint8_t, 4096> buf_{};
    std::mutex m_;
    std::vector<std::uint8_t> out_;
    std::size_t written_ = 0;
    platform::IoEnd end_ = platform::IoEnd::OtherError;
    int endError_ = 0;
};

// A write without blocking that the pipe cannot take at once (four pipe
// buffers, nothing read yet) is left in flight and reported whole; the pipe's
// writes after it wait behind it (refused without blocking). Whoever goes on
// writing, the owner itself or its I/O thread, the reader gets every byte once
// and in order; a reader that never reads ends the pipe's writing when the
// write in flight ran out of its 5 s, and no later byte follows it.
TEST(Win32Pipes, AWriteLeftInFlightGoesFirstAndEndsWithinItsBound)
{
    using namespace platform::net;
    struct Case {
        const char* name;
        bool ioThread;  // an I/O thread watches the write and writes the rest
        bool reads;     // the reader reads
    } cases[] = {
        {"the owner writes the rest", false, true},
        {"its I/O thread writes the rest", true, true},
        {"the owner's next write, a reader that never reads", false, false},
        {"its I/O thread, a reader that never reads", true, false},
    };
    const std::vector<std::uint8_t> sent = numberedBytes();
    const std::array<std::uint8_t, 5> after{'a', 'f', 't', 'e', 'r'};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const PipePair p = connectPipePair();
        ASSERT_NE(p.client, invalidSocket);
        ASSERT_NE(p.server, invalidSocket);
        setNonBlocking(p.client, true);
        int err = 0;
        EXPECT_EQ(sendSome(p.client, sent, &err), static_cast<long>(sent.size()));
        EXPECT_EQ(err, EINPROGRESS) << "in flight";
        err = 0;
        EXPECT_EQ(sendSome(p.client, after, &err), -1) << "a write behind it";
        EXPECT_EQ(err, EAGAIN);
        auto owner = std::make_shared<OwnerWrites>();
        platform::IoThread io;
        if (tc.ioThread) {
            io.start(p.client, owner);
            owner->queue(after);
            io.wake();
        }
        std::vector<std::uint8_t> got;
        std::atomic<std::size_t> gotSize{0};
        std::thread reader;
        if (tc.reads) {
            reader = std::thread([&] {
                std::array<std::uint8_t, 4096> buf{};
                for (;;) {
                    int readError = 0;
                    const long n = recvSome(p.server, buf, &readError);
                    if (n <= 0) return;
                    got.insert(got.end(), buf.begin(), buf.begin() + n);
                    gotSize = got.size();
                }
            });
        }
        if (!tc.ioThread) {
            EXPECT_EQ(sendAll(p.client, after), tc.reads);
            err = 0;
            if (!tc.reads) {
                EXPECT_EQ(sendSome(p.client, after, &err), -1) << "a write after one of unknown extent";
                EXPECT_EQ(err, WSAETIMEDOUT);
            }
        } else {
            // The thread ends the stream for a write that ran out of time; a
            // reader's thread ends it at the end of the stream. (A guard
            // against a hang, no verdict on time: the bound is 5 s.)
            platform::IoEnd end{};
            int osError = 0;
            const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            if (tc.reads) {
                while (gotSize.load() < sent.size() + after.size() && std::chrono::steady_clock::now() < guard)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                while (!owner->ended(end, osError) && std::chrono::steady_clock::now() < guard)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_TRUE(owner->ended(end, osError));
                EXPECT_EQ(end, platform::IoEnd::OtherError);
                EXPECT_EQ(osError, WSAETIMEDOUT);
            }
            io.stop();
        }
        closeSocket(p.client);
        if (reader.joinable()) reader.join();
        readToEnd(p.server, got);
        std::vector<std::uint8_t> whole = sent;
        if (tc.reads) whole.insert(whole.end(), after.begin(), after.end());
        if (tc.reads) {
            EXPECT_EQ(got.size(), whole.size());
        } else {
            EXPECT_LT(got.size(), sent.size()) << "the write was cut off";
        }
        ASSERT_LE(got.size(), whole.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin())) << got.size() << " bytes read";
        closeSocket(p.server);
    }
}

// A wait for a pipe sleeps in the system on a read of its first byte (under
// Wine, rounds of a millisecond woke 1 to 3 ms late): it ends when bytes come,
// the read that follows gets them whole and in order, a wake-up event beside
// the pipe still ends the wait as its own, and the peer's close as the pipe's.
TEST(Win32Pipes, AWaitForAPipeEndsWithItsBytesAndKeepsThemInOrder)
{
    using namespace platform::net;
    const PipePair p = connectPipePair();
    ASSERT_NE(p.client, invalidSocket);
    ASSERT_NE(p.server, invalidSocket);
    setNonBlocking(p.server, true);
    WakeEvent wake;
    const std::array<Socket, 2> both{wake.fd(), p.server};
    EXPECT_EQ(waitReadable(both, 0), -1) << "nothing came yet";
    const std::string text = "positions of a frame";
    std::thread writer([&] {
        EXPECT_TRUE(sendAll(p.client, std::span<const std::uint8_t>(
                                          reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    });
    std::string got;
    while (got.size() < text.size()) {
        ASSERT_EQ(waitReadable(both, 5000), 1) << "after " << got.size() << " bytes";
        std::array<std::uint8_t, 64> buf{};
        int err = 0;
        const long n = recvSome(p.server, buf, &err);
        if (n < 0) {
            EXPECT_EQ(err, EAGAIN);
            continue;
        }
        ASSERT_GT(n, 0);
        got.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
    }
    writer.join();
    EXPECT_EQ(got, text);
    wake.signal();
    EXPECT_EQ(waitReadable(both, 5000), 0) << "the wake-up event, with a read of the pipe in flight";
    closeSocket(p.client);
    ASSERT_EQ(waitReadable(both, 5000), 1) << "the peer's close";
    std::array<std::uint8_t, 64> buf{};
    int err = 0;
    EXPECT_EQ(recvSome(p.server, buf, &err), 0) << "the end of the stream";
    closeSocket(p.server);
}

}  // namespace
