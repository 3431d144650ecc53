// A reader's transfer (performTransfer) against the service stand-in.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/run_state.h"
#include "service_standin.h"
#include "support/recording_handover.h"
#include "traffic_service/curl_client.h"

using standin::Reply;

namespace {

// A transfer waiting on a server that never answers is woken by notifyStop
// through its own wait, not only by the second after which it looks at its
// flags anyway: a wake without a stop is taken by the wait (and the transfer
// waits on); a stop then ends the transfer and its connection. Only a stop
// can end it here: the server is silent and the transfer's limit an hour.
TEST(PerformTransfer, AStopWakesATransferWaitingOnASilentServer)
{
    standin::FakeTrafficService service;
    service.start();
    service.push("/silent", Reply::hang());
    setServiceBaseUrl(service.baseUrl());
    setServiceTimeouts({std::chrono::seconds(15), std::chrono::hours(1)});
    CurlHandle handle;
    std::string answer;
    const std::string body = "GUID=x";
    std::atomic<bool> stop{false};
    prepareReaderPost(handle, "transfer test", "/silent", body, answer, stop);

    std::atomic<int> result{-1};
    std::thread transfer([&] { result = performTransfer(handle.get(), &stop, false); });
    struct Ender {
        std::atomic<bool>& stop;
        std::thread& transfer;
        ~Ender()
        {
            stop = true;
            notifyStop();
            transfer.join();
            setServiceTimeouts({});
        }
    } ender{stop, transfer};

    ASSERT_TRUE(service.waitForRequests("/silent", 1, std::chrono::seconds(60)));
    const std::uint64_t before = transferWakeUps();
    notifyStop();
    EXPECT_TRUE(eventually([&] { return transferWakeUps() > before; }, std::chrono::seconds(60)))
        << "the wake reached the transfer's wait";
    EXPECT_EQ(result.load(), -1) << "a wake without a stop does not end the transfer";

    stop = true;
    notifyStop();
    ASSERT_TRUE(eventually([&] { return result.load() != -1; }, std::chrono::seconds(60)));
    EXPECT_EQ(result.load(), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_TRUE(eventually([&] { return service.hangsEndedByClient() == 1; }, std::chrono::seconds(60)))
        << "the transfer closed its connection";
}

}  // namespace
