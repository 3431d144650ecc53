#pragma once
// Session login and logout at the live-traffic service.

#include <chrono>
#include <string>

class CurlClient;
class TrafficReader;
class WeatherClient;

// Login on the weather client's own handle; false with `status` set to the
// refusing status (0 after a transfer error, an empty answer or an exception).
// A failed login keeps the service's pause (wrrl) before it returns; after a
// successful one the weather reader may start at once (its requests keep that
// pace between each other), and keepLoginPause keeps the pause for the traffic
// reader's first request.
bool authenticate(int& status);
bool authenticate(int& status, WeatherClient& weather);
// The login step of the main cycle. Throws qxv::UserErrorException for 402, 404
// and 405 and std::runtime_error for 500; other refusals end the run (reason 6).
void gf_authenticater();
void gf_authenticater(WeatherClient& weather, TrafficReader& reader);
// Sleeps what is left of the pause after the last login (the weather client's
// wrrl from its login on); a close ends it at once.
void keepLoginPause(const WeatherClient& weather);
void keepLoginPause();
// The logout's own limit at closing (connect and answer together): the close
// of the program must not wait longer for a silent service.
inline constexpr std::chrono::milliseconds deauthLimit{600};
// Logout with the target's own handle and GUID, given up after `limit`; never throws.
void deauthenticate(CurlClient& target, std::chrono::milliseconds limit = deauthLimit);
