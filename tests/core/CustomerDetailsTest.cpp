// The indexed text values of TCustomDataHandler, the customer details built
// on them, and the unit's count of live data objects.
#include "hvlAppUtils.h"
#include "hvlAssert.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono;
using namespace std::string_literals;

namespace {

// Values are read from index 0 until GetValue returns false, so this gives the whole list in order
// and depends on GetValue failing exactly at the end.
std::vector<std::string> Values(const TCustomDataHandler& handler)
{
    std::vector<std::string> values;
    std::string value;
    for (std::size_t i = 0; handler.GetValue(i, value); ++i)
        values.push_back(value);
    return values;
}

} // namespace

TEST(CustomDataHandler, SetValueBeyondTheEndAddsEmptyValuesBeforeIt)
{
    TCustomDataHandler handler;
    // Setting index 3 in an empty handler grows it to four entries, the first three empty. A later
    // set inside the list replaces only that entry.
    handler.SetValue(3, "x");
    EXPECT_EQ(Values(handler), (std::vector<std::string>{"", "", "", "x"}));
    handler.SetValue(1, "y");
    EXPECT_EQ(Values(handler), (std::vector<std::string>{"", "y", "", "x"}));
}

TEST(CustomDataHandler, GetValueOutsideTheListGivesFalseAndEmptyText)
{
    TCustomDataHandler handler;
    std::string value = "stale";
    // A miss clears the output, even at SIZE_MAX, so a stale text is never mistaken for a value.
    EXPECT_FALSE(handler.GetValue(0, value));
    EXPECT_EQ(value, "");

    handler.SetValue(0, "a");
    value = "stale";
    EXPECT_FALSE(handler.GetValue(1, value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(handler.GetValue(SIZE_MAX, value));
}

TEST(CustomDataHandler, LineBreaksInAValueAreStoredAsFFAndGivenBackAsCrLf)
{
    TCustomDataHandler handler;
    // In the stored text, each CR LF becomes FF, each value ends with FE, and zero bytes pass
    // unchanged. GetValue turns FF back into CR LF.
    handler.SetValue(0, "one\r\ntwo\r\n");
    handler.SetValue(1, "zero\0byte"s);
    EXPECT_EQ(handler.GetText(), "one\xFFtwo\xFF\xFE" "zero\0byte\xFE"s);

    std::string value;
    ASSERT_TRUE(handler.GetValue(0, value));
    EXPECT_EQ(value, "one\r\ntwo\r\n");
    ASSERT_TRUE(handler.GetValue(1, value));
    EXPECT_EQ(value, "zero\0byte"s);
}

TEST(CustomDataHandler, TextHasEveryValueFollowedByFE)
{
    TCustomDataHandler handler;
    EXPECT_EQ(handler.GetText(), "");
    handler.SetValue(0, "a");
    handler.SetValue(2, "c");
    // Index 1 was never set but still gives an empty value with its FE mark.
    EXPECT_EQ(handler.GetText(), "a\xFE\xFE" "c\xFE");
}

TEST(CustomDataHandler, SetTextReplacesAllValuesByItsLines)
{
    // SetText drops earlier values, such as the "old" at index 5. It splits on FE, counts a last
    // value that has no FE, and also splits on a bare CR or LF. Empty text gives no values, and FF
    // reads back as CR LF, so "\xFF\xFF\xFE" is the single value "\r\n\r\n".
    const struct {
        std::string text;
        std::vector<std::string> values;
    } cases[] = {
        {"a\xFE" "b\xFE", {"a", "b"}},
        {"a\xFE" "b", {"a", "b"}},
        {"a\xFE\xFE" "c\xFE", {"a", "", "c"}},
        {"", {}},
        {"\xFE", {""}},
        {"a\nb\rc", {"a", "b", "c"}}, // plain line breaks split as well
        {"\xFF\xFF\xFE", {"\r\n\r\n"}},
    };
    for (const auto& c : cases) {
        TCustomDataHandler handler;
        handler.SetValue(5, "old");
        handler.SetText(c.text);
        EXPECT_EQ(Values(handler), c.values) << c.text;
    }
}

TEST(CustomDataHandler, TextReadsBackIntoTheSameValues)
{
    TCustomDataHandler original;
    original.SetValue(0, "first\r\nsecond");
    original.SetValue(2, "\xC3\xA4");
    // The integer is stored as decimal text and reads back as "-42".
    original.SetIntValue(3, -42);
    TCustomDataHandler copy;
    copy.SetText(original.GetText());
    EXPECT_EQ(Values(copy), Values(original));
    EXPECT_EQ(Values(copy), (std::vector<std::string>{"first\r\nsecond", "", "\xC3\xA4", "-42"}));
}

TEST(CustomerDetails, NewDetailsHoldOnlyKindZero)
{
    // A new object already holds one value, the kind "0" at index 0.
    const TCustomerDetails details;
    EXPECT_EQ(details.GetText(), "0\xFE");
}

TEST(CustomerDetails, SettersEncodeTheirValuesAtTheirIndexes)
{
    // Index 0 holds the kind and 1 the session, both in decimal. Index 4 holds the connected time
    // in the date-time text, which is not percent-encoded. Indexes 2, 3, 5 and 6 hold
    // percent-encoded texts: the gateway address, computer name, user name and domain.
    TCustomerDetails details;
    details.SetKind(1);
    details.SetSession(234567);
    details.SetGatewayAddress("10.0.0.1:7000");
    details.SetComputerName("work-pc");
    details.SetConnectedTime(local_days(2026y / 12 / 14) + hours(9) + minutes(5) + seconds(7));
    details.SetUserName("M\xC3\xA4tti Meik\xC3\xA4l\xC3\xA4inen");
    details.SetDomain("OFFICE.LOCAL");

    EXPECT_EQ(Values(details), (std::vector<std::string>{
                                   "1",
                                   "234567",
                                   "10%2E0%2E0%2E1%3A7000",
                                   "work%2Dpc",
                                   "2026-12-14 09:05:07",
                                   "M%C3%A4tti%20Meik%C3%A4l%C3%A4inen",
                                   "OFFICE%2ELOCAL",
                               }));
    EXPECT_EQ(details.GetText(), "1\xFE" "234567\xFE" "10%2E0%2E0%2E1%3A7000\xFE" "work%2Dpc\xFE"
                                 "2026-12-14 09:05:07\xFE"
                                 "M%C3%A4tti%20Meik%C3%A4l%C3%A4inen\xFE" "OFFICE%2ELOCAL\xFE");

    std::string value = "stale";
    // Index 10 lies past the seven values, so the output is cleared.
    EXPECT_FALSE(details.GetValue(10, value));
    EXPECT_EQ(value, "");
}

TEST(CustomerDetails, UnsetFieldsBeforeALaterOneStayEmpty)
{
    TCustomerDetails details;
    // Setting index 6 fills indexes 1 to 5 with empty values, while the kind stays "0".
    details.SetDomain("d");
    EXPECT_EQ(details.GetText(), "0\xFE\xFE\xFE\xFE\xFE\xFE" "d\xFE");
}

TEST(AppDataObjects, AreCountedWhileAliveAndCheckedAtShutdown)
{
    // Both counters must start at zero, so no earlier test may leave a data object alive.
    const hvlAppUtils::TLiveObjects before = hvlAppUtils::LiveObjects();
    ASSERT_EQ(before.customDataHandlers, 0u);
    ASSERT_EQ(before.customerDetails, 0u);
    EXPECT_NO_THROW(hvlAppUtils::Finalize());

    {
        // One TCustomerDetails raises both counters. Finalize then reports the customer details
        // check, and it does so with EAssertionFailed.
        auto details = std::make_unique<TCustomerDetails>();
        EXPECT_EQ(hvlAppUtils::LiveObjects().customerDetails, 1u);
        EXPECT_EQ(hvlAppUtils::LiveObjects().customDataHandlers, 1u);
        try {
            hvlAppUtils::Finalize();
            ADD_FAILURE() << "a live TCustomerDetails was not reported";
        } catch (const EAssertionFailed& error) {
            EXPECT_STREQ(error.what(), "Not all TCustomerDetails destroyed (commonlib/hvlAppUtils)");
        }
    }
    {
        const std::unique_ptr<TCustomDataHandler> handler = std::make_unique<TCustomDataHandler>();
        EXPECT_EQ(hvlAppUtils::LiveObjects().customDataHandlers, 1u);
        EXPECT_EQ(hvlAppUtils::LiveObjects().customerDetails, 0u);
        try {
            hvlAppUtils::Finalize();
            ADD_FAILURE() << "a live TCustomDataHandler was not reported";
        } catch (const EAssertionFailed& error) {
            EXPECT_STREQ(error.what(),
                         "Not all TCustomDataHandler destroyed (commonlib/hvlAppUtils)");
        }
    }
    // Once both objects are destroyed the counters are back at zero and Finalize passes.
    EXPECT_EQ(hvlAppUtils::LiveObjects().customDataHandlers, 0u);
    EXPECT_NO_THROW(hvlAppUtils::Finalize());
}
