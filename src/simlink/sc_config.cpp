// Settings of the SimConnect connection: SimConnect.cfg in three folders and
// the simulator's ports in the registry.

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/fmt.h"
#include "core/log.h"
#include "core/outside_text.h"

#include "platform/fs_path.h"
#include "platform/known_folders.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "simlink/sc_transport.h"

namespace {

std::mutex& lf_envMutex()
{
    static auto* m = new std::mutex;
    return *m;
}
ScEnvironment& lf_env()
{
    static auto* e = new ScEnvironment;
    return *e;
}

std::vector<std::filesystem::path> lf_platformCfgFolders()
{
    using platform::KnownFolder;
    std::vector<std::filesystem::path> folders;
    for (const auto k : {KnownFolder::PublicDocuments, KnownFolder::Documents})
        folders.push_back(platform::knownFolder(k).value_or(std::filesystem::path()));
    std::error_code ec;
    folders.push_back(std::filesystem::current_path(ec));
    return folders;
}

// The simulator's port of the family from HKEY_CURRENT_USER; "" when none.
std::string lf_platformRegistryPort(platform::net::Family family)
{
    std::u16string value;
    const std::u16string_view name =
        family == platform::net::Family::IPv4 ? u"SimConnect_Port_IPv4" : u"SimConnect_Port_IPv6";
    if (platform::registry().getString(platform::RegRoot::CurrentUser, u"SOFTWARE\\Lockheed Martin\\Prepar3D v5",
                                       name, value) != platform::regSuccess)
        return {};
    std::string port;
    for (const char16_t c : value) {
        if (c > 0x7F) return {};  // a port is digits
        port.push_back(static_cast<char>(c));
    }
    return port;
}

std::string lf_lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// GetPrivateProfileInt-like: leading decimal digits, fallback when none.
std::uint64_t lf_decimal(const std::string& text, std::uint64_t fallback)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return fallback;
    return std::strtoull(text.c_str(), nullptr, 10);
}

// Whether a port text is a port a socket can connect to: a whole number 1 to 65535.
bool lf_usablePort(const std::string& text)
{
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 65535;
}

// What a port that cannot be used was last said of (said once, not at every
// attempt to connect); guarded by lf_envMutex.
std::string& lf_portSaid()
{
    static auto* said = new std::string;
    return *said;
}

// A socket protocol with a port that cannot be used: said once (the file, the
// value and what is done instead) and replaced by the simulator's registered
// port of the family, as when the file names none.
void lf_checkPort(const std::filesystem::path& file, const std::string& section, ScSettings& s)
{
    if (s.protocol != ScProtocol::IPv4 && s.protocol != ScProtocol::IPv6) return;
    if (file.empty() || s.port.empty() || lf_usablePort(s.port)) return;
    const bool v4 = s.protocol == ScProtocol::IPv4;
    const std::string registered = scRegistryPort(v4 ? platform::net::Family::IPv4 : platform::net::Family::IPv6);
    const std::string line = vr::format(
        "{} [{}]: Port={} is no port (1 to 65535) for {}: {}", platform::pathText(file), section,
        vr::outside(s.port, 32), v4 ? "IPv4" : "IPv6",
        registered.empty() ? std::string("no port is tried over it (the simulator registered none)")
                           : vr::format("the simulator's registered port {} is used instead", vr::outside(registered)));
    s.port = registered;
    {
        std::lock_guard lock(lf_envMutex());
        if (lf_portSaid() == line) return;
        lf_portSaid() = line;
    }
    logLineMarked(line);
}

void lf_readSection(const std::filesystem::path& file, const std::string& section, ScSettings& s,
                    std::filesystem::path& portFile)
{
    using platform::ini::readProfileString;
    // Keys in this order: Protocol before Port, so that a protocol that picks a
    // family replaces only a port set by an earlier file.
    const std::string protocol = lf_lower(readProfileString(file, section, "Protocol"));
    if (protocol == "auto") {
        s.protocol = ScProtocol::Auto;
    } else if (protocol == "pipe") {
        s.protocol = ScProtocol::Pipe;
    } else if (protocol == "ipv4" || protocol == "ipv6") {
        const auto family = protocol == "ipv4" ? platform::net::Family::IPv4 : platform::net::Family::IPv6;
        s.protocol = protocol == "ipv4" ? ScProtocol::IPv4 : ScProtocol::IPv6;
        if (!s.port.empty()) {
            s.port = scRegistryPort(family);
            portFile.clear();  // the registry's, not a file's
        }
    }
    if (auto address = readProfileString(file, section, "Address"); !address.empty()) s.address = address;
    if (auto port = readProfileString(file, section, "Port"); !port.empty()) {
        s.port = port;
        portFile = file;
    }
    const std::uint64_t maxReceive = lf_decimal(readProfileString(file, section, "MaxReceiveSize"), 0);
    if (maxReceive > s.maxReceiveSize)
        s.maxReceiveSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(maxReceive, 0xFFFFFFFFu));
    const std::string nagle = readProfileString(file, section, "DisableNagle");
    if (!nagle.empty()) s.disableNagle = lf_decimal(nagle, 0) != 0;
}

}  // namespace

void setScEnvironment(ScEnvironment env)
{
    std::lock_guard lock(lf_envMutex());
    lf_env() = std::move(env);
}

std::string scRegistryPort(platform::net::Family family)
{
    std::function<std::string(platform::net::Family)> fn;
    {
        std::lock_guard lock(lf_envMutex());
        fn = lf_env().registryPort;
    }
    std::string port;  // emptied before the lookup
    port = fn ? fn(family) : lf_platformRegistryPort(family);
    if (port.size() > 9) port.clear();  // the value is read into 9 characters at most
    return port;
}

bool scReadSettings(int index, ScSettings& settings)
{
    settings = ScSettings{};
    if (index == -1) return true;
    std::function<std::vector<std::filesystem::path>()> folders;
    {
        std::lock_guard lock(lf_envMutex());
        folders = lf_env().cfgFolders;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& folder : folders ? folders() : lf_platformCfgFolders()) {
        if (!folder.empty()) files.push_back(folder / "SimConnect.cfg");
    }
    const std::string section =
        index == 0 ? std::string("SimConnect") : "SimConnect." + std::to_string(static_cast<unsigned>(index));
    if (index != 0) {
        const bool found = std::any_of(files.begin(), files.end(),
                                       [&](const auto& f) { return platform::ini::hasSection(f, section); });
        if (!found) return false;
    }
    std::filesystem::path portFile;
    for (const auto& f : files) lf_readSection(f, section, settings, portFile);
    lf_checkPort(portFile, section, settings);
    return true;
}
