// The Windows program's SimConnect connection, over Winsock from inside Wine,
// to the Linux simulator stand-in on 127.0.0.1: SimConnect.cfg names its port,
// and the stand-in's OPEN answer comes back through the I/O thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "simlink/sc_api.h"
#include "simlink/sc_transport.h"

namespace {

// Dispatch procedure: appends each received message's ID to the vector passed as context, so the
// wait loop below ends at the first message.
void collect(SIMCONNECT_RECV* data, DWORD, void* context)
{
    static_cast<std::vector<DWORD>*>(context)->push_back(data->dwID);
}

TEST(LinuxSimulatorStandIn, OpensOverTcpFromInsideWine)
{
    // Without the port the test fails at once rather than trying a default.
    const char* port = std::getenv("VRMT_LINUX_SIMSTANDIN_PORT");
    ASSERT_TRUE(port != nullptr && *port != '\0')
        << "scripts/windows/test starts the Linux simulator stand-in and names its port in VRMT_LINUX_SIMSTANDIN_PORT";
    const auto folder = std::filesystem::temp_directory_path() / "vrmt-linux-standin";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "SimConnect.cfg") << "[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=" << port << "\n";
    // The library searches only this folder for SimConnect.cfg, and the second function answers an
    // empty string for every address family.
    setScEnvironment({[folder] { return std::vector<std::filesystem::path>{folder}; },
                      [](platform::net::Family) { return std::string(); }});

    for (const char* round : {"first", "again after a close"}) {
        SCOPED_TRACE(round);
        HANDLE h = nullptr;
        ASSERT_EQ(SimConnect_Open(&h, "VRMT_P3D", nullptr, 0, nullptr, 0), scOk);
        std::vector<DWORD> ids;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls in real time for up to 10 s, sleeping 1 ms between dispatches.
        while (ids.empty() && std::chrono::steady_clock::now() < deadline) {
            SimConnect_CallDispatch(h, collect, &ids);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(ids.empty()) << "no answer from the stand-in";
        // The first message must be the OPEN reply.
        EXPECT_EQ(ids.front(), static_cast<DWORD>(SIMCONNECT_RECV_ID_OPEN));
        EXPECT_EQ(SimConnect_Close(h), scOk);
    }
    // Restores the default environment so later tests do not read this folder.
    setScEnvironment({});
    std::filesystem::remove_all(folder);
}

}  // namespace
