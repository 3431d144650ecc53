/*
 * Runs the Weather Reader thread, which keeps the QNH for the user aircraft's position current.
 * runWeatherReader drives receiveWeather. receiveWeather loops until stop. On each pass it calls
 * nearestmetar to fix the station nearest the user aircraft, then posts a /v4/weather query for
 * that station and applies the QNH from the answer to the engine, the panel and the traffic
 * reader. Both transfers reuse the one readerAnswer buffer and two handles that the reader thread
 * owns. checkWeatherHandles and resetForRun touch these only once finished is set. A status of
 * 9999 marks an ordinary end. Any other end status is reported as an error and also stops the
 * traffic reader.
 */
#include "traffic_service/weather.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include <gsl/narrow>

#include "core/fmt.h"
#include "core/log_repeats.h"
#include "core/outside_text.h"
#include "core/run_state.h"
#include "platform/clock.h"
#include "traffic_service/handover.h"
#include "traffic_service/traffic_reader.h"

namespace {

void lf_repaint() { serviceHandover().repaintStatusPanel(); }

// Rounds half away from zero, so 1013.5 gives 1014. Anything outside the int range throws, and so
// does NaN, because both comparisons are false for it.
int lf_narrowRound(double v)
{
    const double r = std::round(v);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw gsl::narrowing_error();
    return static_cast<int>(r);
}

// A leading '-' and the decimal digits that follow, as a 32-bit int.
std::optional<int> lf_leadingInt(const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    // Text after the digits is ignored, so "1013 hPa" gives 1013. Text with no digit at the start
    // gives nullopt, for example "", "-" or " 1013".
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    long long v = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        v = v * 10 + (text[i] - '0');
        // Checking after each digit keeps the magnitude at most 2147483648, so the long long
        // cannot overflow. That limit also lets "-2147483648" through; the positive value of the
        // same size is rejected after the sign is applied.
        if (v > 2147483648LL) return std::nullopt;
    }
    if (!any) return std::nullopt;
    if (negative) v = -v;
    if (v > 2147483647LL) return std::nullopt;
    return static_cast<int>(v);
}

}  // namespace

// Reserved up front because every nearestmetar and weather answer of the run is written into this
// one buffer.
WeatherClient::WeatherClient() { readerAnswer.reserve(16384); }

WeatherClient::~WeatherClient() = default;

WeatherClient& weatherClient()
{
    // The client is never deleted, so the returned reference stays valid even during static
    // destruction at exit.
    static auto* w = new WeatherClient;
    return *w;
}

void WeatherClient::resetForRun()
{
    // Goes back to 1013, which receiveWeather always applies on its next good answer, even when
    // that answer is unchanged.
    qnh = 1013;
    weatherOk = false;
    weatherLampLit = true;
    if (finished) {  // reader-thread state: only when no reader thread uses it
        readerAnswer.clear();
        station.clear();
    }
}

int extractQNH(const nlohmann::json& data)
{
    // A non-object or a missing "QNH" key falls back to 1013 and logs a fault rather than
    // throwing. The narrowing checks below do throw, and that reaches the caller.
    const auto it = data.is_object() ? data.find("QNH") : data.end();
    if (!data.is_object() || it == data.end()) {
        logServiceFault("weather: no QNH", [] { return std::string("No QNH found in data"); });
        return 1013;
    }
    long long value = 1013;
    if (it->is_number_unsigned()) {
        if (it->get<unsigned long long>() > INT32_MAX) throw gsl::narrowing_error();
        value = static_cast<long long>(it->get<unsigned long long>());
    } else if (it->is_number_integer()) {
        value = it->get<long long>();
        if (value < INT32_MIN || value > INT32_MAX) throw gsl::narrowing_error();
    } else if (it->is_number_float()) {
        // A float is range-checked against the float limit, narrowed to float, then rounded, so
        // 1013.49 gives 1013.
        const double d = it->get<double>();
        // Beyond single precision the conversion itself would be undefined.
        if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max()))) throw gsl::narrowing_error();
        value = lf_narrowRound(static_cast<float>(d));
    } else if (it->is_string()) {
        const auto v = lf_leadingInt(it->get<std::string>());
        if (!v) {
            logServiceFault("weather: QNH text",
                            [&] { return vr::format("{}: {}", "extractQNH", vr::outside(it->get<std::string>())); });
            return 1013;
        }
        value = *v;
    } else {
        logServiceFault("weather: no QNH", [] { return std::string("No QNH found in data"); });
        return 1013;
    }
    // Values above 1080 are scaled before they are returned. For example, 2992 × 0.33865307 =
    // 1013.25, which rounds to 1013. Values up to 1080 pass through unchanged, including negative
    // ones.
    if (value > 1080) return lf_narrowRound(static_cast<double>(value) * 0.33865307);
    return static_cast<int>(value);
}

bool WeatherClient::nearestmetar(int& status)
{
    auto& h = serviceHandover();
    const std::string guid = sessionGuid();
    // With no session there is nothing to ask for. The method waits out the interval and returns
    // false without touching status.
    if (guid.empty()) {
        waitInterval(wrrl);
        return false;
    }
    try {
        const ServiceUserAircraft user = h.userAircraft();
        const std::string body =
            vr::format("GUID={}&toffset={}&lat={:.4F}&lon={:.4F}", formValue(guid), toffset.load(), user.lat, user.lon);
        prepareReaderPost(stationHandle, "nmcurl_", "/v4/nearestmetar", body, readerAnswer, stop);
        const CURLcode rc = performTransfer(stationHandle.get(), &stop, true);
        if (rc != CURLE_OK) {
            if (!stoppedTransfer(stop))
                logServiceFault(vr::format("nearestmetar: transfer {}", static_cast<int>(rc)), [&] {
                    return vr::format("{} nearestmetar code: {}", h.formatNow(), curl_easy_strerror(rc));
                });
        } else if (readerAnswer.empty()) {
            logServiceFault("nearestmetar: empty", [] { return std::string("nearest metar: empty content"); });
        } else {
            const nlohmann::json answer = nlohmann::json::parse(readerAnswer, nullptr, false);
            if (answer.is_discarded()) {
                logServiceFault("nearestmetar: invalid JSON", [&] {
                    return vr::format("nearest metar: invalid JSON: {}", vr::outside(readerAnswer));
                });
            } else {
                const int s = readerStatus(answer);
                if (s == 200) {
                    const auto it = answer.find("data");
                    // An absent, null or empty "data" clears the station and returns false, so
                    // receiveWeather skips the weather query on this pass.
                    if (it == answer.end() || it->is_null() || (it->is_structured() && it->empty())) {
                        station.clear();
                    } else {
                        if (!it->is_array())
                            throw std::runtime_error(vr::format("nearestmetar data is not an array: {}", it->type_name()));
                        // Only the first element's ICAO is used. A non-array "data" throws, and
                        // the catch below logs that throw.
                        const std::string icao = jsonValueString((*it)[0], "ICAO", "");
                        if (!icao.empty()) {
                            station = icao;
                            weatherOk = true;
                            // This success path also waits wrrl before returning, so a pass that
                            // goes on to the weather query waits twice.
                            waitInterval(wrrl);
                            return true;
                        }
                        station.clear();
                    }
                } else {
                    // Only a non-200 answer writes status. Of those, only 100, 406 and 500 are
                    // logged here; receiveWeather acts on 400 and 401.
                    status = s;
                    if (s == 100)
                        logServiceFault("nearestmetar: no status", [&] {
                            return vr::format("Nearest metar: {}",
                                              describeAnswerWithoutStatus(answer, readerAnswer.size()));
                        });
                    if (s == 406 || s == 500)
                        logServiceFault(
                            faultKind(vr::format("nearestmetar: status {}", s), jsonValueString(answer, "message", "")),
                            [&] {
                                return vr::format("{} json nearestmetar {}", s,
                                                  vr::outside(jsonValueString(answer, "message", "")));
                            });
                }
            }
        }
    } catch (const std::exception& e) {
        logServiceFault(faultKind("nearestmetar: exception", e.what()),
                        [&] { return vr::format("{}: {}", "nearestmetar", vr::outside(e.what())); });
    }
    waitInterval(wrrl);
    return false;
}

bool WeatherClient::receiveWeather(int& status, TrafficReader& reader)
{
    auto& h = serviceHandover();
    // An empty GUID returns before any transfer. Unless stop is set, status is left as passed in,
    // so runWeatherReader reports this as an error end.
    if (sessionGuid().empty()) {
        // A reader of a run that has ended before it got going: no error.
        if (stop) status = 9999;
        return false;
    }
    bool statusExit = false;
    while (!stop) {
        try {
            if (!nearestmetar(status)) {
                // Only 400 and 401 from nearestmetar end the loop. Every other failure waits again
                // and retries.
                if (status == 400 || status == 401) {
                    statusExit = true;
                    break;
                }
                waitInterval(wrrl);
                continue;
            }
            const ServiceUserAircraft user = h.userAircraft();
            // NaN (no altitude yet) sends 0 too; the cast of NaN would be undefined.
            const double altFt = user.altitudeFt;
            // An altitude that is NaN or below 1 ft sends 0. Larger altitudes are capped at 1e9
            // before the integer cast.
            const long long alt = !(altFt >= 1) ? 0 : static_cast<long long>(std::min(altFt, 1e9));
            const std::string body = vr::format(
                "GUID={}&querytype=locwx&toffset={}&lat={:.4F}&lon={:.4F}&alt={}&airports={}", formValue(sessionGuid()),
                toffset.load(), user.lat, user.lon, alt, formValue(station));
            prepareReaderPost(weatherHandle, "wrcurl_", "/v4/weather", body, readerAnswer, stop);
            const CURLcode rc = performTransfer(weatherHandle.get(), &stop, true);
            if (rc != CURLE_OK) {
                if (!stoppedTransfer(stop)) {
                    weatherOk = false;  // the lamp follows the last answer
                    logServiceFault(vr::format("weather: transfer {}", static_cast<int>(rc)), [&] {
                        return vr::format("{} weather code: {}", h.formatNow(), curl_easy_strerror(rc));
                    });
                }
            } else if (readerAnswer.empty()) {
                logServiceFault("weather: empty", [] { return std::string("Empty content?, no QNH to be found"); });
            } else {
                const nlohmann::json answer = nlohmann::json::parse(readerAnswer, nullptr, false);
                if (answer.is_discarded()) {
                    logServiceFault("weather: invalid JSON",
                                    [&] { return vr::format("Invalid JSON: {}", vr::outside(readerAnswer)); });
                } else {
                    const int s = readerStatus(answer);
                    if (s == 200) {
                        // The interval is taken from each good answer before the QNH is checked,
                        // so even an answer with a rejected QNH sets the pace of the next pass.
                        wrrl = serviceInterval(answer, "wrrl");
                        const auto it = answer.find("data");
                        const int q = extractQNH(it == answer.end() ? nlohmann::json() : *it);
                        // Values outside 930–1080 are only logged. The previous QNH stays in
                        // force, and weatherOk is still set below.
                        if (q < 930 || q > 1080) {
                            logServiceFault("weather: strange QNH", [&] {
                                return vr::format("Strange QNH {} found in {}", q, vr::outside(readerAnswer));
                            });
                        } else if (q != qnh || q == 1013) {
                            int waiting = 2;
                            // The compare-exchange moves the lamp from 2 to 1 only. Any other lamp
                            // state is left as it is.
                            statusPanel().weatherLamp.compare_exchange_strong(waiting, 1);
                            h.setEngineQnh(q);
                            h.setPanelQnh(q);
                            reader.qnh = q;
                            reader.qnhKnown = true;
                            qnh = q;
                            lf_repaint();
                        }
                        weatherOk = true;
                    } else if (s == 406 || s == 500) {
                        status = s;
                        logServiceFault(
                            faultKind(vr::format("weather: status {}", s), jsonValueString(answer, "message", "")),
                            [&] {
                                return vr::format("{} json weather {}", s,
                                                  vr::outside(jsonValueString(answer, "message", "")));
                            });
                        weatherOk = false;
                    } else {
                        status = s;
                        if (s == 100)
                            h.logLineMarked(
                                vr::format("Weather: {}", describeAnswerWithoutStatus(answer, readerAnswer.size())));
                        statusExit = true;
                        break;
                    }
                }
            }
        } catch (const std::exception& e) {
            logServiceFault(faultKind("weather: exception", e.what()),
                            [&] { return vr::format("{}: {}", "receive", vr::outside(e.what())); });
        }
        waitInterval(wrrl);
    }
    // A loop ended by stop, or a status exit that raced with stop, becomes 9999, which
    // runWeatherReader treats as a quiet end.
    if (!statusExit || stop) {
        status = 9999;
        ended = true;
    }
    return false;
}

void runWeatherReader(WeatherClient& weather, TrafficReader& reader)
{
    auto& h = serviceHandover();
    // Cleared before any work, so checkWeatherHandles leaves the thread's handles and buffers
    // alone while it runs.
    weather.finished = false;
    try {
        int status = 0;
        logConnected("Weather Reader");
        statusPanel().weatherLamp = 1;
        lf_repaint();
        weather.receiveWeather(status, reader);
        statusPanel().weatherLamp = 3;
        lf_repaint();
        // Any status other than 9999 is an error end. It stops the traffic reader and reports
        // whether the cause was 401.
        if (status != 9999) {
            logReaderEnd("Weather", status);
            stopReader(reader);
            h.reportStoppedWithError("Weather Reader", status == 401);
        }
    } catch (const std::exception& e) {
        h.logLineMarked(vr::format("{}: {}", "gf_weatherReader", vr::outside(e.what())));
        h.reportStoppedWithError("Weather Reader", false);
    }
    // Freed after the try so an exception frees them too. markReaderFinished comes last, after the
    // handles are gone, so a reset that sees finished never shares them with the thread.
    weather.weatherHandle.reset();
    weather.stationHandle.reset();
    logServiceFaultCounts();
    markReaderFinished(weather);
}

void gf_weatherReader() { runWeatherReader(weatherClient(), trafficReader()); }

bool launchWeatherReader() { return launchWeatherReader(weatherClient(), trafficReader()); }

bool launchWeatherReader(WeatherClient& weather, TrafficReader& reader)
{
    // The lambda captures both objects by reference, so they must outlive the thread.
    return launchReaderThread(weather, "Weather Reader", [&weather, &reader] { runWeatherReader(weather, reader); });
}

void checkWeatherHandles() { checkWeatherHandles(trafficReader(), weatherClient()); }

void checkWeatherHandles(TrafficReader& reader, WeatherClient& weather)
{
    auto& h = serviceHandover();
    // A client whose reader still runs keeps its curl state. resetForRun runs either way, because
    // WeatherClient::resetForRun itself guards the thread-owned fields.
    if (reader.finished) {
        reader.CurlClient::reset();
        reader.trafficHandle.reset();
        reader.parkedHandle.reset();
    } else {
        h.logLineMarked("Traffic Reader still running: its handles and flags are kept");
    }
    reader.resetForRun();
    if (weather.finished) {
        weather.CurlClient::reset();
        weather.weatherHandle.reset();
        weather.stationHandle.reset();
    } else {
        h.logLineMarked("Weather Reader still running: its handles and flags are kept");
    }
    weather.resetForRun();
    // The session GUID is cleared last. A reader that keeps running then sees an empty GUID and
    // stops asking.
    weather.setSessionGuid("");
}

bool stopServiceReaders(std::chrono::milliseconds limit)
{
    stopReader(trafficReader());
    stopReader(weatherClient());
    // Both readers are signalled before either wait, so they wind down together. The weather
    // reader gets only what is left of limit: with 2000 ms and a traffic wait of 1500 ms it gets
    // 500 ms, and never less than 0.
    const auto start = platform::steadyNow();
    const bool traffic = waitReaderFinished(trafficReader(), limit);
    const auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(platform::steadyNow() - start);
    const bool weather = waitReaderFinished(weatherClient(), std::max(left, std::chrono::milliseconds(0)));
    return traffic && weather;
}
