// The command line as the main window reads it at start: restart arguments
// with their ten-minute rule, permission switches, "/AUTOCONNECT",
// "/UPDATEURL", and the removal of the autostart entry.
#include "CustomerWindowFixture.h"

#include "hvlAutostartEntry.h"

#include <fstream>

namespace {

// Four parameters in the order source name, session code, twelve-digit start time and permission
// switch are the restart form. Any other count is read as ordinary switches only.
struct TRestartCase {
    const char* name;
    TParameters parameters;
    bool terminates;
    // The session code the first connect asks for (restart arguments are
    // used once, by the automatic connect at start).
    std::int32_t requestedSession;
    bool autoConnects;
    const char* providerSource;
};

class RestartArgumentsTest : public TCustomerWindowTest, public ::testing::WithParamInterface<TRestartCase> {};

TEST_P(RestartArgumentsTest, StartsOrEndsAsTheArgumentsSay)
{
    // Only "acme" is written as a provider, so any other source name, or one that cannot be used
    // as a plain file name, ends with "default".
    WriteProvider("acme", "[provider]\nWelcomeText=Tervetuloa Acmelle\n");
    const TRestartCase& expected = GetParam();
    TfrmCustomer& form = MakeForm(expected.parameters);

    // A start that ends asks for termination exactly once and leaves the form hidden.
    // RestartSession reads 0 in every case after construction.
    EXPECT_EQ(form.Terminating(), expected.terminates);
    EXPECT_EQ(FTerminateRequests, expected.terminates ? 1 : 0);
    EXPECT_EQ(form.isVisible(), !expected.terminates);
    EXPECT_EQ(form.RequestedSession(), expected.requestedSession);
    EXPECT_EQ(form.RestartSession(), 0);
    EXPECT_EQ(form.AutoConnected(), expected.autoConnects);
    EXPECT_EQ(form.ProviderSource(), expected.providerSource);
}

// A time nine minutes old is accepted, but one exactly ten minutes old ends the program, so the
// limit is exclusive. A time in the future is accepted. An unreadable or eleven-character time
// also ends the start. A session code that is not a number still connects automatically but asks
// for session 0. "../acme" is refused like an unknown name. With three or five parameters nothing
// is read as restart data; only "/AUTOCONNECT" makes the five-parameter start connect.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestartArgumentsTest,
    ::testing::Values(
        TRestartCase{"NineMinutesOld", {"acme", "12345", TCustomerWindowTest::MinutesAgo(9), "/ALLOWVIEWING"},
                     false, 12345, true, "acme"},
        TRestartCase{"TenMinutesOld", {"acme", "12345", TCustomerWindowTest::MinutesAgo(10), "/ALLOWVIEWING"},
                     true, 0, false, ""},
        TRestartCase{"FromTheFuture", {"acme", "77", TCustomerWindowTest::MinutesAgo(-30), "/BASIC"}, false, 77,
                     true, "acme"},
        TRestartCase{"UnreadableTime", {"acme", "12345", "2026121X1410", "/BASIC"}, true, 0, false, ""},
        TRestartCase{"ShortTime", {"acme", "12345", "20261214141", "/BASIC"}, true, 0, false, ""},
        TRestartCase{"SessionCodeNotANumber", {"acme", "12a45", TCustomerWindowTest::MinutesAgo(1), "/BASIC"}, false,
                     0, true, "acme"},
        TRestartCase{"UnknownSourceFallsBackToDefault",
                     {"nosuch", "5", TCustomerWindowTest::MinutesAgo(1), "/BASIC"}, false, 5, true, "default"},
        TRestartCase{"SourceNameWithPathIsRefused",
                     {"../acme", "5", TCustomerWindowTest::MinutesAgo(1), "/BASIC"}, false, 5, true, "default"},
        TRestartCase{"ThreeParameters", {"acme", "12345", TCustomerWindowTest::MinutesAgo(1)}, false, 0, false,
                     "default"},
        TRestartCase{"FiveParametersWithAutoConnect",
                     {"acme", "12345", TCustomerWindowTest::MinutesAgo(1), "/BASIC", "/AUTOCONNECT"}, false, 0, true,
                     "default"},
        TRestartCase{"NoParameters", {}, false, 0, false, "default"}),
    [](const ::testing::TestParamInfo<TRestartCase>& testInfo) { return std::string(testInfo.param.name); });

// The stamp must be exactly twelve digits: year, month, day, hour, minute. Unreadable minutes
// still give the whole hour, so "…14ab" reads as 14:00 that day. Hour 24, month 13, a thirtieth of
// February, eleven or thirteen characters, and the empty string all give NoDateTime.
TEST(ShortcutTimeTest, ReadsTwelveDigitsWithMinutesThatMayBeUnreadable)
{
    using namespace std::chrono;
    const TLocalDateTime day = local_days{year{2026} / December / 14};
    struct TCase {
        const char* text;
        TLocalDateTime expected;
    };
    const TCase cases[] = {
        {"202612141405", day + hours{14} + minutes{5}},
        {"2026121414ab", day + hours{14}},
        {"202612142400", NoDateTime},
        {"202613141405", NoDateTime},
        {"202602301405", NoDateTime},
        {"20261214140", NoDateTime},
        {"2026121414055", NoDateTime},
        {"", NoDateTime},
    };
    for (const TCase& testCase : cases)
        EXPECT_EQ(ParseShortcutTime(testCase.text), testCase.expected) << testCase.text;
    // FormatShortcutTime writes the same twelve-digit form that ParseShortcutTime reads back.
    EXPECT_EQ(FormatShortcutTime(day + hours{14} + minutes{5}), "202612141405");
}

struct TSwitchCase {
    TParameters parameters;
    int permissionLevel;
    const char* updateUrl;
};

class CommandLineSwitchTest : public TCustomerWindowTest, public ::testing::WithParamInterface<TSwitchCase> {};

TEST_P(CommandLineSwitchTest, ReadsPermissionLevelAndUpdateAddress)
{
    TfrmCustomer& form = MakeForm(GetParam().parameters);
    EXPECT_EQ(form.PermissionLevel(), GetParam().permissionLevel);
    EXPECT_EQ(form.UpdateUrl(), GetParam().updateUrl);
    EXPECT_FALSE(form.AutoConnected());
}

// Permission switches match only in upper case, so "/allowviewing" leaves level 0 and
// "/AllowRemoteActions" is ignored beside "/ALLOWVIEWING". With both "/ALLOWREMOTECONTROL" and
// "/ALLOWVIEWING" the level is 2. "/UPDATEURL" matches in any case and takes the next argument,
// and the last one given wins. When nothing follows it, the earlier or default address stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineSwitchTest,
    ::testing::Values(
        TSwitchCase{{}, 0, kDefaultUpdateDescriptionAddress},
        TSwitchCase{{"/ALLOWVIEWING"}, 1, kDefaultUpdateDescriptionAddress},
        TSwitchCase{{"/ALLOWREMOTECONTROL", "/ALLOWVIEWING"}, 2, kDefaultUpdateDescriptionAddress},
        TSwitchCase{{"/ALLOWREMOTEACTIONS", "/BASIC"}, 3, kDefaultUpdateDescriptionAddress},
        TSwitchCase{{"/allowviewing"}, 0, kDefaultUpdateDescriptionAddress},
        TSwitchCase{{"/AllowRemoteActions", "/ALLOWVIEWING"}, 1, kDefaultUpdateDescriptionAddress},
        TSwitchCase{{"/UPDATEURL", "http://a.example/u.ini"}, 0, "http://a.example/u.ini"},
        TSwitchCase{{"/updateurl", "http://a.example/", "/UpdateUrl", "http://b.example/", "/BASIC"}, 0,
                    "http://b.example/"},
        TSwitchCase{{"/UPDATEURL"}, 0, kDefaultUpdateDescriptionAddress},
        TSwitchCase{{"/UPDATEURL", "http://a.example/", "/UPDATEURL"}, 0, "http://a.example/"}));

// The switch is found at any position and in any letter case, but only by its full name:
// "/USEGATEWAYADDRESS" alone does not count.
TEST(GatewayIniSwitchTest, FoundInAnyLetterCase)
{
    EXPECT_TRUE(ReadUseGatewayAddressFromIniFile({"/useGatewayAddressFromIniFile"}));
    EXPECT_TRUE(ReadUseGatewayAddressFromIniFile({"/BASIC", "/USEGATEWAYADDRESSFROMINIFILE"}));
    EXPECT_FALSE(ReadUseGatewayAddressFromIniFile({"/USEGATEWAYADDRESS"}));
}

class AutostartEntryTest : public TCustomerWindowTest, public ::testing::WithParamInterface<TParameters> {};

// The entry is written before the form is made, and the parent folder is created first because the
// test home may lack it. Removal happens on an empty command line, on an accepted restart, and on
// a restart refused as too old.
TEST_P(AutostartEntryTest, EveryStartRemovesTheEntry)
{
    std::filesystem::create_directories(AutostartEntryPath().parent_path());
    std::ofstream(AutostartEntryPath()) << "[Desktop Entry]\n";
    ASSERT_TRUE(std::filesystem::exists(AutostartEntryPath()));
    MakeForm(GetParam());
    EXPECT_FALSE(std::filesystem::exists(AutostartEntryPath()));
}

INSTANTIATE_TEST_SUITE_P(Starts, AutostartEntryTest,
                         ::testing::Values(TParameters{},
                                           TParameters{"acme", "1", TCustomerWindowTest::MinutesAgo(1), "/BASIC"},
                                           TParameters{"acme", "1", TCustomerWindowTest::MinutesAgo(60), "/BASIC"}));

} // namespace
