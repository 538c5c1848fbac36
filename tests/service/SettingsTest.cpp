// Settings: defaults, the config file, the environment on top; and address parsing.

#include "device/service/Settings.h"
#include "device/service/ingest/DeviceService.h"
#include "device/service/wire/Endpoint.h"
#include "device/text/TextCut.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace fs = std::filesystem;
using namespace qelvo;

namespace {

// Builds an environment lookup over a fixed map, so a test states exactly which variables are set
// and the process's own environment plays no part. The lambda captures the map by value because it
// outlives this call. A name missing from the map gives nullopt, which stays distinct from a
// variable set to an empty string.
svc::EnvLookup envOf(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        if (it == vars.end())
            return std::nullopt;
        return it->second;
    };
}

// Gives each test its own temporary directory, which serves as HOME and as the parent of the XDG
// directories, so no test sees another's files.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qelvo-settings-XXXXXX";
        // mkdtemp fills in the X's in place, which is why the template is a writable local array.
        // The assignment copies the finished path before that array goes out of scope.
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // configHome stands for the value of XDG_CONFIG_HOME, so the qelvo folder is appended here and
    // not by the caller.
    void writeConfig(const std::string& configHome, const std::string& text) {
        fs::create_directories(configHome + "/qelvo");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before loadSettings reads it. Opening truncates, which lets a test call this repeatedly.
        std::ofstream(configHome + "/qelvo/kvservice.conf") << text;
    }
    std::string dir_;
};

} // namespace

TEST_F(SettingsTest, DefaultsAreLoopbackAndTheXdgDataDirectory) {
    const svc::Settings s = svc::loadSettings(envOf({{"HOME", dir_}}));
    EXPECT_EQ(s.deviceAddr, "127.0.0.1:47810");
    EXPECT_EQ(s.dbPath, dir_ + "/.local/share/qelvo/phonebook.sqlite");
    EXPECT_EQ(s.charset, "GBK");
    // The path is reported even though no file exists there.
    EXPECT_EQ(s.configFile, dir_ + "/.config/qelvo/kvservice.conf");
    EXPECT_TRUE(s.localAddr.empty());

    // XDG_DATA_HOME replaces only the HOME/.local/share part; the qelvo/phonebook.sqlite tail
    // stays the same.
    const svc::Settings x = svc::loadSettings(envOf({{"HOME", dir_}, {"XDG_DATA_HOME", dir_ + "/d"}}));
    EXPECT_EQ(x.dbPath, dir_ + "/d/qelvo/phonebook.sqlite");
    // A relative XDG directory is invalid by the XDG rules and ignored.
    const svc::Settings r = svc::loadSettings(envOf({{"HOME", dir_}, {"XDG_DATA_HOME", "rel"}}));
    EXPECT_EQ(r.dbPath, dir_ + "/.local/share/qelvo/phonebook.sqlite");
}

TEST_F(SettingsTest, ConfigFileThenEnvironment) {
    // The device_addr line has blanks before the key, around the equals sign and after the value,
    // and the expected value below has none of them.
    writeConfig(dir_ + "/cfg", "# venue LAN\n device_addr = 192.168.1.255:47810 \n"
                               "db=/srv/pb.sqlite\ncharset=GB18030\nlocal_addr=0.0.0.0:47811\n"
                               "colour=blue\nnonsense\n");
    const auto base = std::map<std::string, std::string>{{"HOME", dir_}, {"XDG_CONFIG_HOME", dir_ + "/cfg"}};
    const svc::Settings f = svc::loadSettings(envOf(base));
    EXPECT_EQ(f.deviceAddr, "192.168.1.255:47810");
    EXPECT_EQ(f.dbPath, "/srv/pb.sqlite");
    EXPECT_EQ(f.charset, "GB18030");
    EXPECT_EQ(f.localAddr, "0.0.0.0:47811");
    ASSERT_EQ(f.problems.size(), 2u);
    EXPECT_NE(f.problems[0].find("line 6"), std::string::npos);
    EXPECT_NE(f.problems[1].find("line 7"), std::string::npos);

    // The file stays in place and still sets all four keys to other values, so each result below
    // shows the environment winning over it.
    auto env = base;
    env["KVSERVICE_DEVICE_ADDR"] = "127.0.0.1:5000";
    env["KVSERVICE_DB"] = dir_ + "/x.sqlite";
    env["KVSERVICE_CHARSET"] = "UTF-8";
    env["KVSERVICE_LOCAL_ADDR"] = "127.0.0.1:0";
    const svc::Settings e = svc::loadSettings(envOf(env));
    EXPECT_EQ(e.deviceAddr, "127.0.0.1:5000");
    EXPECT_EQ(e.dbPath, dir_ + "/x.sqlite");
    EXPECT_EQ(e.charset, "UTF-8");
    EXPECT_EQ(e.localAddr, "127.0.0.1:0");
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeReadIsRefusedNamingWhy) {
    const std::string cfg = dir_ + "/cfg/qelvo";
    const std::string conf = cfg + "/kvservice.conf";
    using files::FileError;
    using files::FileKind;
    const struct {
        const char* what;
        // Creates the case's obstacle at conf. It runs inside the loop, after the folder has been
        // emptied. It returns void because a gtest ASSERT needs that, and such an ASSERT leaves
        // only the lambda, not the test.
        std::function<void()> make;
        FileError error;
        FileKind kind;
    } cases[] = {
        // Never written to: reading it as a stream would wait for a writer forever.
        {"a FIFO without a writer", [&] { ASSERT_EQ(::mkfifo(conf.c_str(), 0600), 0); },
         FileError::NotRegular, FileKind::Fifo},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", conf); }, FileError::NotRegular,
         FileKind::Device},
        {"a folder", [&] { fs::create_directories(conf); }, FileError::NotRegular, FileKind::Folder},
        {"a dangling link", [&] { fs::create_symlink(dir_ + "/unmounted/kvservice.conf", conf); },
         FileError::Missing, FileKind::Other},
        {"larger than a settings file",
         [&] { std::ofstream(conf) << std::string(svc::kMaxConfigFileBytes, '#') << "\ndb=/x\n"; },
         FileError::TooLarge, FileKind::Other},
    };
    const auto env = envOf({{"HOME", dir_}, {"XDG_CONFIG_HOME", dir_ + "/cfg"}});
    for (const auto& c : cases) {
        // Each case needs an empty folder, since mkfifo and create_symlink fail if the name is
        // taken. remove_all deletes a link itself and does not follow it, so /dev/zero is
        // untouched.
        fs::remove_all(cfg);
        fs::create_directories(cfg);
        c.make();
        const svc::Settings s = svc::loadSettings(env);
        // Must be an ASSERT, because configRefused is dereferenced in the checks that follow.
        ASSERT_TRUE(s.configRefused) << c.what;
        EXPECT_EQ(s.configRefused->reason, svc::SettingProblem::Reason::ConfigFileRefused) << c.what;
        EXPECT_EQ(s.configRefused->value, conf) << c.what;
        const files::FileFailure& why = s.configRefused->file;
        EXPECT_EQ(why.error, c.error) << c.what;
        EXPECT_EQ(why.kind, c.kind) << c.what;
        // The two detail fields are set only for their own error: danglingLink for the missing
        // target, limit for the oversized file, and false or 0 otherwise.
        EXPECT_EQ(why.danglingLink, c.error == FileError::Missing) << c.what;
        EXPECT_EQ(why.limit, c.error == FileError::TooLarge ? svc::kMaxConfigFileBytes : 0) << c.what;
        // The oversized file is kMaxConfigFileBytes of '#' followed by 7 bytes that hold db=/x.
        // Still seeing the default path shows that the file was refused whole.
        EXPECT_EQ(s.dbPath, dir_ + "/.local/share/qelvo/phonebook.sqlite") << c.what << ": no value taken";
    }
    // An absent file is the normal case and is not refused, unlike the dangling link above, where
    // the name exists but its target does not.
    fs::remove_all(cfg);
    EXPECT_FALSE(svc::loadSettings(env).configRefused) << "no settings file is no problem";
}

// Both ends of the range, 0 and 3600, are accepted. Anything else falls back to the default 60 and
// is not clamped: 3601 gives 60, not 3600. The last value is also too large for a 32-bit int.
TEST_F(SettingsTest, SupervisionIntervalIsWholeSecondsUpToAnHour) {
    const struct {
        const char* value;
        int expected;
        bool problem;
    } cases[] = {{"0", 0, false},  {"15", 15, false}, {"3600", 3600, false}, {"3601", 60, true},
                 {"-1", 60, true}, {"1.5", 60, true}, {"abc", 60, true},     {"99999999999", 60, true}};
    for (const auto& c : cases) {
        writeConfig(dir_ + "/config", std::string("supervision_interval = ") + c.value + "\n");
        const svc::Settings file =
            svc::loadSettings(envOf({{"HOME", dir_}, {"XDG_CONFIG_HOME", dir_ + "/config"}}));
        EXPECT_EQ(file.supervisionInterval, c.expected) << c.value;
        EXPECT_EQ(file.problems.size(), c.problem ? 1u : 0u) << c.value;
        // XDG_CONFIG_HOME is left out here, so the file just written under dir_/config is not
        // found and the variable alone decides the value.
        const svc::Settings env =
            svc::loadSettings(envOf({{"HOME", dir_}, {"KVSERVICE_SUPERVISION_INTERVAL", c.value}}));
        EXPECT_EQ(env.supervisionInterval, c.expected) << c.value;
    }
    EXPECT_EQ(svc::loadSettings(envOf({{"HOME", dir_}})).supervisionInterval, 60);
}

TEST(Charset, OnlySetsInWhichAsciiStaysAsciiAreUsable) {
    using Reason = svc::SettingProblem::Reason;
    struct Case {
        const char* name;
        // Empty means the name is usable. Only then is kind compared; in the refused rows it is a
        // filler.
        std::optional<Reason> refused;
        svc::CharsetKind kind; // how names are cut, for the usable ones
    };
    // Names match regardless of case, as gb18030 shows. GB2312, CP936 and BIG5 share the Gbk kind,
    // while GB18030 has its own. An empty name counts as unknown, not as a request for the
    // default.
    const Case cases[] = {
        {"GBK", {}, svc::CharsetKind::Gbk},
        {"gb18030", {}, svc::CharsetKind::Gb18030},
        {"GB2312", {}, svc::CharsetKind::Gbk},
        {"CP936", {}, svc::CharsetKind::Gbk},
        {"BIG5", {}, svc::CharsetKind::Gbk},
        {"UTF-8", {}, svc::CharsetKind::Utf8},
        {"ISO-8859-1", {}, svc::CharsetKind::SingleByte},
        {"NOSUCH", Reason::UnknownCharset, {}},
        {"", Reason::UnknownCharset, {}},
        {"UTF-32", Reason::CharsetNotAscii, {}},
        {"UTF-16", Reason::CharsetNotAscii, {}},
        {"UCS-2", Reason::CharsetNotAscii, {}},
        {"UTF-7", Reason::CharsetNotAscii, {}},
        {"EBCDIC-US", Reason::CharsetNotAscii, {}},
    };
    for (const Case& c : cases) {
        Reason why{};
        EXPECT_EQ(svc::charsetUsable(c.name, &why), !c.refused) << c.name;
        if (c.refused)
            EXPECT_EQ(why, *c.refused) << c.name;
        else
            EXPECT_EQ(svc::charsetKind(c.name), c.kind) << c.name;
    }
}

TEST_F(SettingsTest, ARefusedCharsetFallsBackToGbkAndSaysWhereItWasSet) {
    writeConfig(dir_ + "/cfg", "charset=NOSUCH\n");
    auto env = std::map<std::string, std::string>{{"HOME", dir_}, {"XDG_CONFIG_HOME", dir_ + "/cfg"}};
    const svc::Settings f = svc::loadSettings(envOf(env));
    EXPECT_EQ(f.charset, "GBK");
    ASSERT_EQ(f.unusable.size(), 1u);
    EXPECT_EQ(f.unusable[0].key, "charset");
    EXPECT_EQ(f.unusable[0].value, "NOSUCH");
    EXPECT_EQ(f.unusable[0].source, dir_ + "/cfg/qelvo/kvservice.conf");
    EXPECT_EQ(f.unusable[0].reason, svc::SettingProblem::Reason::UnknownCharset);

    // The file still says NOSUCH, yet just one entry is expected: only the value that won is
    // judged and reported, with the variable's name as its source in place of the file path.
    env["KVSERVICE_CHARSET"] = "UTF-32";
    const svc::Settings e = svc::loadSettings(envOf(env));
    EXPECT_EQ(e.charset, "GBK");
    ASSERT_EQ(e.unusable.size(), 1u);
    EXPECT_EQ(e.unusable[0].value, "UTF-32");
    EXPECT_EQ(e.unusable[0].source, "KVSERVICE_CHARSET");
    EXPECT_EQ(e.unusable[0].reason, svc::SettingProblem::Reason::CharsetNotAscii);

    EXPECT_TRUE(svc::loadSettings(envOf({{"HOME", dir_}})).unusable.empty());
    EXPECT_EQ(svc::loadSettings(envOf({{"HOME", dir_}})).problem("device_addr", "x", {}).source, "")
        << "a default value has no source";
}

TEST(Endpoint, ParsesHostAndPortAndExplainsWhatIsWrong) {
    std::string error;
    const auto ep = wire::parseEndpoint("127.0.0.1:47810", false, &error);
    ASSERT_TRUE(ep);
    // The address is held in network byte order, as inet_addr returns it, while the port is a
    // plain host-order number.
    EXPECT_EQ(ep->address, inet_addr("127.0.0.1"));
    EXPECT_EQ(ep->port, 47810);
    EXPECT_EQ(ep->toString(), "127.0.0.1:47810");
    EXPECT_TRUE(ep->isLoopback());

    const auto named = wire::parseEndpoint("localhost:9", false, &error);
    ASSERT_TRUE(named);
    EXPECT_TRUE(named->isLoopback());

    // With the flag false, port 0 is refused, and 65536 is one more than 16 bits can hold. A
    // missing host, a missing port and trailing characters after the digits are errors too.
    for (const char* bad : {"", "127.0.0.1", "127.0.0.1:", ":80", "127.0.0.1:0", "127.0.0.1:65536",
                            "127.0.0.1:8x", "256.1.1.1:80x"}) {
        // Cleared each time so that a message left by the previous input cannot satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(wire::parseEndpoint(bad, false, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // The second argument is what permits port 0, and the error pointer may be null when the
    // caller wants no message.
    EXPECT_TRUE(wire::parseEndpoint("127.0.0.1:0", true, nullptr)) << "port 0 for a local bind";
}

// A unicast filter compares the sender's address and port exactly. A broadcast filter cannot know
// which host will answer, so it accepts any address on an attached broadcast-capable subnet, but
// still only from the configured port.
TEST(SenderFilter, UnicastTakesTheDeviceAddressAndPortAndBroadcastTakesItsSubnetsFromThatPort) {
    // Only classified here: nothing is sent anywhere.
    const std::vector<svc::NetInterface> venueLan{{ntohl(inet_addr("192.168.1.20")), 0xFFFFFF00, true},
                                                  {ntohl(inet_addr("127.0.0.1")), 0xFF000000, false}};
    const svc::SenderFilter unicast(wire::Endpoint{inet_addr("127.0.0.1"), 47810}, venueLan);
    const svc::SenderFilter directed(wire::Endpoint{inet_addr("192.168.1.255"), 47810}, venueLan);
    const svc::SenderFilter limited(wire::Endpoint{INADDR_BROADCAST, 47810}, venueLan);
    EXPECT_FALSE(unicast.broadcast());
    EXPECT_TRUE(directed.broadcast());
    EXPECT_TRUE(limited.broadcast());

    struct Case {
        // Held by reference, so the three filters must outlive the table.
        const svc::SenderFilter& filter;
        const char* name;
        const char* from;
        std::uint16_t port;
        bool accepted;
    };
    const Case cases[] = {
        {unicast, "unicast", "127.0.0.1", 47810, true},
        {unicast, "unicast", "127.0.0.1", 47811, false}, // another program on the device's host
        {unicast, "unicast", "127.0.0.2", 47810, false},
        {unicast, "unicast", "192.168.1.20", 47810, false},
        {directed, "directed", "192.168.1.77", 47810, true},
        {directed, "directed", "192.168.1.77", 5353, false},
        {directed, "directed", "192.168.2.77", 47810, false},
        {directed, "directed", "127.0.0.1", 47810, false}, // loopback cannot broadcast
        {limited, "limited", "192.168.1.3", 47810, true},
        {limited, "limited", "203.0.113.9", 47810, false}, // not on any attached subnet
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.filter.accepts(wire::Endpoint{inet_addr(c.from), c.port}), c.accepted)
            << c.name << " from " << c.from << ":" << c.port;
}
