// SimConnect.cfg: the three folders, the section by index, the key order and
// the profile-reading rules.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/log.h"
#include "platform/profile.h"
#include "simlink/sc_transport.h"

namespace {

class ScConfig : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX and creates a unique folder. The environment lists public,
    // documents and cwd in that order, and gives "5001" for IPv4 and "5002" otherwise as the
    // registered ports the expected values name.
    void SetUp() override
    {
        char templ[] = "/tmp/vrmtcfgXXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        for (const char* sub : {"public", "documents", "cwd"}) std::filesystem::create_directories(dir_ / sub);
        setScEnvironment({[this] {
                              return std::vector<std::filesystem::path>{dir_ / "public", dir_ / "documents",
                                                                        dir_ / "cwd"};
                          },
                          [](platform::net::Family f) {
                              return std::string(f == platform::net::Family::IPv4 ? "5001" : "5002");
                          }});
    }
    // The environment is cleared so later tests do not read this fixture's folders.
    void TearDown() override
    {
        setScEnvironment({});
        std::filesystem::remove_all(dir_);
    }
    // Replaces the folder's SimConnect.cfg; an empty text leaves an empty file that has no
    // section.
    void write(const char* folder, const std::string& text) { std::ofstream(dir_ / folder / "SimConnect.cfg") << text; }
    std::filesystem::path dir_;
};

TEST_F(ScConfig, LaterFilesOverrideAndKeysReadInTableOrder)
{
    // Example: public sets Address=a and Port=1, cwd's "[simconnect]" with "ADDRESS = b " gives
    // "b"; section and key names ignore case, blanks around a value go, and the port stays "1".
    // Setting IPv6 in cwd turns public's Port=1 into the registered "5002".
    struct Case {
        const char* name;
        const char* publicCfg;
        const char* cwdCfg;
        ScProtocol protocol;
        const char* address;
        const char* port;
        std::uint32_t maxReceive;
        bool nagle;
    } cases[] = {
        {"defaults", "", "", ScProtocol::Auto, "", "", 41088, false},
        {"one file", "", "[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=500\n", ScProtocol::IPv4, "127.0.0.1",
         "500", 41088, false},
        {"later file overrides", "[SimConnect]\nAddress=a\nPort=1\n", "[simconnect]\nADDRESS = b \n", ScProtocol::Auto,
         "b", "1", 41088, false},
        {"family replaces an earlier port by the registry's", "[SimConnect]\nPort=1\n", "[SimConnect]\nProtocol=ipv6\n",
         ScProtocol::IPv6, "", "5002", 41088, false},
        {"protocol is read before port in one file", "", "[SimConnect]\nPort=77\nProtocol=IPv4\n", ScProtocol::IPv4,
         "", "77", 41088, false},
        {"unknown protocol changes nothing", "[SimConnect]\nProtocol=IPv4\n", "[SimConnect]\nProtocol=Carrier\n",
         ScProtocol::IPv4, "", "", 41088, false},
        {"MaxReceiveSize only upwards", "[SimConnect]\nMaxReceiveSize=90000\n", "[SimConnect]\nMaxReceiveSize=1000\n",
         ScProtocol::Auto, "", "", 90000, false},
        {"MaxReceiveSize 1000 is ignored", "", "[SimConnect]\nMaxReceiveSize=1000\n", ScProtocol::Auto, "", "", 41088,
         false},
        {"DisableNagle", "[SimConnect]\nDisableNagle=1\n", "", ScProtocol::Auto, "", "", 41088, true},
        {"other sections do not count", "[SimConnect.1]\nAddress=x\n", "", ScProtocol::Auto, "", "", 41088, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Both files are rewritten each case, so no case inherits the last; documents stays
        // without a file throughout.
        write("public", tc.publicCfg);
        write("cwd", tc.cwdCfg);
        ScSettings s;
        ASSERT_TRUE(scReadSettings(0, s));
        EXPECT_EQ(s.protocol, tc.protocol);
        EXPECT_EQ(s.address, tc.address);
        EXPECT_EQ(s.port, tc.port);
        EXPECT_EQ(s.maxReceiveSize, tc.maxReceive);
        EXPECT_EQ(s.disableNagle, tc.nagle);
    }
}

// A port a socket cannot use is said once, with the file, the value and what
// is done instead: the simulator's registered port of the family.
TEST_F(ScConfig, APortThatCannotBeUsedIsSaidOnce)
{
    struct Case {
        const char* cfg;
        const char* port;  // what the connection goes by
        const char* said;  // in the log ("": nothing)
    } cases[] = {
        {"[SimConnect]\nProtocol=IPv4\nPort=0\n", "5001",
         "SimConnect.cfg [SimConnect]: Port=0 is no port (1 to 65535) for IPv4: the simulator's registered port "
         "5001 is used instead"},
        {"[SimConnect]\nProtocol=IPv6\nPort=99999\n", "5002", "Port=99999 is no port (1 to 65535) for IPv6"},
        {"[SimConnect]\nProtocol=IPv4\nPort=word\n", "5001", "Port=word is no port"},
        {"[SimConnect]\nProtocol=IPv4\nPort=500x\n", "5001", "Port=500x is no port"},
        {"[SimConnect]\nProtocol=IPv4\nPort=65535\n", "65535", ""},
        {"[SimConnect]\nProtocol=Pipe\nPort=word\n", "word", ""},  // a pipe's name
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.cfg);
        closeLog();
        gf_openLog(dir_);
        write("cwd", tc.cfg);
        ScSettings s;
        // The file is read three times, yet the log count below must be one, so the complaint is
        // not repeated on every read.
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_TRUE(scReadSettings(0, s));
            EXPECT_EQ(s.port, tc.port);
        }
        closeLog();
        std::ifstream in(dir_ / "Log.txt");
        std::stringstream text;
        text << in.rdbuf();
        std::size_t said = 0;
        for (std::string line; std::getline(text, line);)
            if (line.find("is no port") != std::string::npos) {
                ++said;
                // Each complaint starts with "===> " and names the cwd file's full path.
                EXPECT_EQ(line.rfind("===> ", 0), 0u) << line;
                EXPECT_NE(line.find(tc.said), std::string::npos) << line;
                EXPECT_NE(line.find((dir_ / "cwd" / "SimConnect.cfg").string()), std::string::npos) << line;
            }
        // An empty expected text means the value was accepted, so no "is no port" line may appear.
        EXPECT_EQ(said, *tc.said ? 1u : 0u) << text.str();
    }
}

TEST_F(ScConfig, NumberedSectionMustExistSomewhere)
{
    ScSettings s;
    // No file has [SimConnect.2] yet, so index 2 fails; once documents holds that section it
    // succeeds and its address is read.
    EXPECT_FALSE(scReadSettings(2, s));
    write("documents", "[SimConnect.2]\nAddress=::1\n");
    ASSERT_TRUE(scReadSettings(2, s));
    EXPECT_EQ(s.address, "::1");
    write("cwd", "[SimConnect]\nAddress=x\n");
    // With -1 the cwd file's Address=x is not read and the address stays empty.
    ASSERT_TRUE(scReadSettings(-1, s));  // -1 reads no file at all
    EXPECT_EQ(s.address, "");
}

TEST_F(ScConfig, ProfileReaderRules)
{
    // A byte order mark, CRLF line ends, blanks inside the brackets, a quoted value, a repeated
    // key, a commented-out key and a second [main] section, each checked by one read below.
    write("cwd",
          "\xEF\xBB\xBF; comment\n[ Main ]\r\nKey = \"quoted value\" \r\nkey=second\nEmpty=\n; Hidden=1\n"
          "[main]\nOther=late\n[Next]\nLong=abcdef\n");
    const auto f = dir_ / "cwd" / "SimConnect.cfg";
    using platform::ini::readProfileString;
    EXPECT_EQ(readProfileString(f, "MAIN", "KEY"), "quoted value");  // first key, quotes and blanks gone
    EXPECT_EQ(readProfileString(f, "main", "Empty", "dflt"), "");
    EXPECT_EQ(readProfileString(f, "main", "Hidden", "dflt"), "dflt");
    EXPECT_EQ(readProfileString(f, "main", "Other", "dflt"), "dflt");  // only the first [main] counts
    // A size of 4 returns three characters, "abc", of "abcdef".
    EXPECT_EQ(readProfileString(f, "Next", "Long", "", 4), "abc");
    // A file that does not exist returns the default value.
    EXPECT_EQ(readProfileString(dir_ / "none.cfg", "Next", "Long", "dflt"), "dflt");
    EXPECT_TRUE(platform::ini::hasSection(f, "next"));
    EXPECT_FALSE(platform::ini::hasSection(f, "Absent"));
}

}  // namespace
