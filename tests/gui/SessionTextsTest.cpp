// The texts of the session: connection error codes, their formatting, the
// session notice and the domain of the customer's details.
#include "hvlConnectionErrorText.h"
#include "hvlCustomerDetailsText.h"
#include "hvlProviderTexts.h"
#include "hvlSessionNotice.h"

#include <gtest/gtest.h>

namespace {

struct TErrorTextCase {
    int code;
    const char* text;
};

class ConnectionErrorTextTest : public ::testing::TestWithParam<TErrorTextCase> {};

// Each case calls ConnectionErrorText with the code and compares the whole string it returns, so
// even a changed punctuation mark fails the case.
TEST_P(ConnectionErrorTextTest, EachCodeHasItsText)
{
    EXPECT_EQ(ConnectionErrorText(GetParam().code), GetParam().text);
}

// This one text is expected for code 104, which lies between known codes, and for the negative
// code -1, so any code without its own entry falls through to the same default text.
constexpr const char* kUnclear =
    "Yhteyttä ei voida muodostaa. Palomuurisi ei estä yhteyden muodostamista, mutta muuten syy on epäselvä. Ota "
    "yhteys ohjelmiston myyjään saadaksesi lisätietoja.";

// The name generator maps a negative code to "Code9999" because gtest parameter names may hold
// only letters, digits and underscores, and "Code-1" would be rejected. Code 0 is the one known
// code whose text is empty.
INSTANTIATE_TEST_SUITE_P(
    Codes, ConnectionErrorTextTest,
    ::testing::Values(TErrorTextCase{0, ""}, TErrorTextCase{10, "tuntematon virhe"},
                      TErrorTextCase{20, "Ei pysty yhdistämään gatewayhin. Väärä sovellus-ID. Yritä uudestaan."},
                      TErrorTextCase{30, "Yhteyden muodostaminen epäonnistui. Yritä uudelleen."},
                      TErrorTextCase{100, "Yhteytesi hylättiin."},
                      TErrorTextCase{101, "Välityspalvelin on ylikuormitettu. Kokeile myöhemmin uudelleen."},
                      TErrorTextCase{150, "Invalid protocol version."},
                      TErrorTextCase{301, "Helpdesk sulki yhteyden"},
                      TErrorTextCase{1000, "Yhteytesi katkaistiin."}, TErrorTextCase{104, kUnclear},
                      TErrorTextCase{-1, kUnclear}),
    [](const auto& testInfo) { return "Code" + std::to_string(testInfo.param.code < 0 ? 9999 : testInfo.param.code); });

// Code 301 is not a fixed text: it is read from the provider texts, so overriding
// HelpdeskClosedText changes it. ResetProviderTexts puts the default back so that the
// parameterised 301 case still sees it. It runs even when an EXPECT fails, because EXPECT does not
// abort the test.
TEST(ConnectionErrorText, CodeThreeHundredOneIsTheProvidersText)
{
    ProviderTexts().HelpdeskClosedText = "Tuki lopetti %s";
    EXPECT_EQ(ConnectionErrorText(301), "Tuki lopetti %s");
    // The provider text keeps its "%s" until FormatConnectionError puts the argument there, so
    // "Tuki lopetti %s" with "klo 12" gives "Tuki lopetti klo 12".
    EXPECT_EQ(FormatConnectionError(ConnectionErrorText(301), "klo 12"), "Tuki lopetti klo 12");
    ResetProviderTexts();
}

struct TFormatCase {
    const char* format;
    const char* argument;
    const char* result;
};

class FormatConnectionErrorTest : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(FormatConnectionErrorTest, OnlyTheStringPlaceholderTakesTheArgument)
{
    EXPECT_EQ(FormatConnectionError(GetParam().format, GetParam().argument), GetParam().result);
}

// A text with no placeholder comes back unchanged, and "%%" collapses to one "%". "%d" and a lone
// trailing "%" are copied as they are. Only "%s" takes the argument, and an empty format gives an
// empty result.
INSTANTIATE_TEST_SUITE_P(Formats, FormatConnectionErrorTest,
                         ::testing::Values(TFormatCase{"Yhteytesi katkaistiin.", "x", "Yhteytesi katkaistiin."},
                                           TFormatCase{"a %s b", "x", "a x b"},
                                           TFormatCase{"100%% %s", "x", "100% x"},
                                           TFormatCase{"%d and %", "x", "%d and %"},
                                           TFormatCase{"", "x", ""}));

struct TNoticeCase {
    const char* name;
    std::string data;
    // An empty optional means SessionNoticeText recognised neither registering data nor a code in
    // the text.
    std::optional<std::string> text;
};

// Builds registering data of kind 1 with the given reply code and text, serialised by
// RegisteringDataToText, in the form SessionNoticeText reads it.
std::string Registering(int replyCode, std::string replyText)
{
    TRegisteringData data;
    data.Kind = 1;
    data.ReplyCode = replyCode;
    data.ReplyText = std::move(replyText);
    return RegisteringDataToText(data);
}

class SessionNoticeTextTest : public ::testing::TestWithParam<TNoticeCase> {
protected:
    // The provider text for 301 gets a "%s" so each case shows what was put into it. TearDown
    // restores the defaults for later tests.
    void SetUp() override { ProviderTexts().HelpdeskClosedText = "Suljettu %s"; }
    void TearDown() override { ResetProviderTexts(); }
};

TEST_P(SessionNoticeTextTest, ReadsRegisteringDataOrACode)
{
    // This formatter is handed to SessionNoticeText. Its "date:" mark and its cut to the first ten
    // characters of FormatDateTimeText show in the result whether the reply text was read as a
    // date and passed through it.
    const auto shortDate = [](TLocalDateTime when) { return "date:" + FormatDateTimeText(when).substr(0, 10); };
    EXPECT_EQ(SessionNoticeText(GetParam().data, shortDate), GetParam().text);
}

// A reply text that parses as a date and time goes through the formatter, while an impossible date
// stays plain text. A bare numeric code gives its text with no argument, so "%s" remains. Text
// that is not wholly a number, including the empty string, gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Notices, SessionNoticeTextTest,
    ::testing::Values(TNoticeCase{"ReplyText", Registering(301, "kello 5"), "Suljettu kello 5"},
                      TNoticeCase{"ReplyDate", Registering(301, "2026-12-14 10:00:00"), "Suljettu date:2026-12-14"},
                      TNoticeCase{"ImpossibleDateIsText", Registering(301, "2026-13-40"), "Suljettu 2026-13-40"},
                      TNoticeCase{"BareCode", "301", "Suljettu %s"},
                      TNoticeCase{"BareCodeCut", "1000", "Yhteytesi katkaistiin."},
                      TNoticeCase{"Junk", "abc", std::nullopt},
                      TNoticeCase{"NumberWithJunk", "12x", std::nullopt},
                      TNoticeCase{"Empty", "", std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct TDomainCase {
    const char* value;
    const char* domain;
};

class DomainOfLastDomainTest : public ::testing::TestWithParam<TDomainCase> {};

// The first four characters and the last one are dropped: "ABCDEFGH" gives "EFG" and "ABCDEF"
// gives "E". Five characters or fewer, down to none, give an empty string rather than failing.
TEST_P(DomainOfLastDomainTest, DropsFourLeadingAndOneTrailingCharacter)
{
    EXPECT_EQ(DomainOfLastDomain(GetParam().value), GetParam().domain);
}

INSTANTIATE_TEST_SUITE_P(Values, DomainOfLastDomainTest,
                         ::testing::Values(TDomainCase{"ABCDEFGH", "EFG"}, TDomainCase{"ABCDEF", "E"},
                                           TDomainCase{"ABCDE", ""}, TDomainCase{"", ""}));

} // namespace
