/*
 * Puts the program's simulator calls behind one interface. ScSimApi forwards each call to the
 * SimConnect function of the same purpose, on the connection handle it loads from simHandle at
 * each call. simApi() returns the installed implementation when one is set, else this real one.
 * Also checks that numbers bound for the simulator are finite, and logs blocks left out.
 */
#include "simlink/sim_api.h"

#include <atomic>
#include <cmath>

#include "core/fmt.h"
#include "core/log_repeats.h"

#include "simlink/sc_api.h"
#include "simlink/sim_definitions.h"

namespace {

constexpr DWORD lf_eventGroup = 301;

class ScSimApi final : public ISimConnectApi {
public:
    HRESULT transmitClientEvent(DWORD objectId, DWORD eventId, DWORD data) override
    {
        return SimConnect_TransmitClientEvent(simHandle.load(), objectId, eventId, data, lf_eventGroup, 0);
    }
    HRESULT setDataOnSimObject(DWORD defineId, DWORD objectId, DWORD unitSize, const void* data) override
    {
        return SimConnect_SetDataOnSimObject(simHandle.load(), defineId, objectId, 0, 0, unitSize, data);
    }
    HRESULT requestDataOnSimObject(DWORD requestId, DWORD defineId, DWORD objectId, SIMCONNECT_PERIOD period) override
    {
        return SimConnect_RequestDataOnSimObject(simHandle.load(), requestId, defineId, objectId, period);
    }
    HRESULT requestDataOnSimObjectType(DWORD requestId, DWORD defineId, DWORD radiusMetres,
                                       SIMCONNECT_SIMOBJECT_TYPE type) override
    {
        return SimConnect_RequestDataOnSimObjectType(simHandle.load(), requestId, defineId, radiusMetres, type);
    }
    HRESULT aiCreateNonAtcAircraft(const char* title, const char* tail, const SIMCONNECT_DATA_INITPOSITION& position,
                                   DWORD requestId, DWORD* packetId) override
    {
        return SimConnect_AICreateNonATCAircraft(simHandle.load(), title, tail, position, requestId, packetId);
    }
    DWORD lastSentPacketId() override
    {
        DWORD id = 0;
        // A failed query and an unknown id both give 0, so callers cannot tell them apart.
        return SimConnect_GetLastSentPacketID(simHandle.load(), &id) == scOk ? id : 0;
    }
    HRESULT aiReleaseControl(DWORD objectId, DWORD requestId) override
    {
        return SimConnect_AIReleaseControl(simHandle.load(), objectId, requestId);
    }
    HRESULT aiRemoveObject(DWORD objectId, DWORD requestId) override
    {
        return SimConnect_AIRemoveObject(simHandle.load(), objectId, requestId);
    }
    HRESULT aiSetAircraftFlightPlan(DWORD objectId, const char* path, DWORD requestId) override
    {
        return SimConnect_AISetAircraftFlightPlan(simHandle.load(), objectId, path, requestId);
    }
    // Begin and end each load simHandle on their own, so a batch only closes properly if the
    // handle stays the same between the two calls.
    void beginBatch() override { scBeginBatch(simHandle.load()); }
    void endBatch() override { scEndBatch(simHandle.load()); }
};

// Made with new and never deleted, so the real implementation stays usable during static
// destruction at exit.
ScSimApi& lf_realApi = *new ScSimApi;
std::atomic<ISimConnectApi*> lf_installed{nullptr};

}  // namespace

void installSimApi(ISimConnectApi* api)
{
    lf_installed = api;
}

ISimConnectApi& simApi()
{
    ISimConnectApi* api = lf_installed.load();
    // With nothing installed (null) every caller gets lf_realApi, so installSimApi(nullptr)
    // returns to the real connection.
    return api ? *api : lf_realApi;
}

bool finiteForSimulator(std::initializer_list<double> values)
{
    // Stops at the first NaN or infinity; an empty list counts as finite.
    for (const double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

void notSentNotFinite(std::string_view what, std::uint32_t objectId)
{
    // The text comes from a lambda, so it is formatted only when logMarked calls it.
    faultLines().logMarked("simulator: values not finite, not sent", [&] {
        return vr::format("Not sent to the simulator: {} of object {} holds a value that is not finite", what,
                          objectId);
    });
}
