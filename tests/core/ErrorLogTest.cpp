/*
 * Tests the pieces of the error report. These are the user message, the exception block, and the
 * stack list built from the throw record. They also include the system, module and focused-control
 * blocks, the report text and the e-mail subject and body. Errors are captured from a real throw
 * through CaptureError on the current exception, so the stack list can be matched against a
 * function and line of this file. Line breaks in these texts are CR LF, and the stack, system and
 * control blocks end with Separator().
 */
#include "hvlErrorLog.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

namespace {

// noinline keeps this function in its own stack frame, so its name can appear in the stack list.
[[gnu::noinline]] void FailInAHandler()
{
    throw std::runtime_error("Yhteys katkesi");
}

// The capture must happen inside the catch, where std::current_exception() still refers to the
// thrown error.
hvlErrorLog::TCapturedError CaughtError()
{
    try {
        FailInAHandler();
    } catch (...) {
        return hvlErrorLog::CaptureError(std::current_exception());
    }
    return {};
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // With position 0, rfind can only match at the start, so this is a prefix test.
    return text.rfind(prefix, 0) == 0;
}

} // namespace

TEST(ErrorLog, MessageGetsExactlyOneFullStopAndCrLfLineBreaks)
{
    // A full stop is added only when the message lacks one, LF becomes CR LF, and an empty message
    // gives ".".
    const std::pair<const char*, const char*> table[] = {
        {"Tiedosto on tyhjä", "Tiedosto on tyhjä."},
        {"Valmis.", "Valmis."},
        {"rivi1\nrivi2", "rivi1\r\nrivi2."},
        {"", "."},
    };
    for (const auto& [message, shown] : table) {
        const std::string text = hvlErrorLog::ErrorMessageText(message);
        EXPECT_TRUE(StartsWith(text, std::string("Ohjelmassa tapahtui odottamaton virhe: \r\n") + shown + "\r\n\r\nVoit jatkaa"))
            << message;
    }
    EXPECT_NE(hvlErrorLog::ErrorMessageText("x").find("painamalla \"Lähetä\"-painiketta.\r\nKommentit kohtaan"),
              std::string::npos);
}

TEST(ErrorLog, ExceptionBlockNamesTheClassTheAddressAndTheProgram)
{
    const auto error = CaughtError();
    EXPECT_EQ(error.message, "Yhteys katkesi");
    const auto lines = hvlErrorLog::ExceptionBlock(error);
    // Of the seven lines, the fifth is not checked.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Exception class: std::runtime_error");
    // The address is printed as 8 to 16 uppercase hex digits.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Exception address: [0-9A-F]{8,16}"))) << lines[1];
    EXPECT_TRUE(StartsWith(lines[2], "Filename: "));
    EXPECT_EQ(lines[3], "version: 4.0.7.1");
    EXPECT_TRUE(StartsWith(lines[5], "OS version: "));
    EXPECT_EQ(lines[6], std::string(78, '-'));
}

TEST(ErrorLog, StackBlockShowsTheFunctionThatThrew)
{
    const auto lines = hvlErrorLog::StackBlock(CaughtError().throwRecord);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(StartsWith(lines.front(), "Stack list, generated "));
    // The first frame after the header is the throwing function, with this file and a line number
    // in parentheses.
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(^\[[0-9A-F]{8,16}\] .*FailInAHandler.*ErrorLogTest\.cpp:\d+\)$)")))
        << lines[1];
    EXPECT_EQ(lines.back(), hvlErrorLog::Separator());
    // An empty throw record gives no block at all, not even the header or separator.
    EXPECT_TRUE(hvlErrorLog::StackBlock({}).empty());
}

TEST(ErrorLog, SystemBlockLines)
{
    const auto lines = hvlErrorLog::SystemBlock(hvlErrorLog::TDisplay{1024, 768, 24});
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(System   : .+ (Workstation|Server), Version: \d+\.\d+, Build: [0-9a-f]+, ".*")")))
        << lines[0];
    EXPECT_EQ(lines[lines.size() - 2], "Display  : 1024x768 pixels, 24 bpp");
    EXPECT_EQ(lines.back(), hvlErrorLog::Separator());
    const auto withoutDisplay = hvlErrorLog::SystemBlock(std::nullopt);
    // Without a display, only the Display line is missing.
    EXPECT_EQ(withoutDisplay.size(), lines.size() - 1);
}

TEST(ErrorLog, ModuleLinesAndVersions)
{
    const auto lines = hvlErrorLog::ModuleBlock();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "List of loaded modules:");
    // After the header, each module takes two lines: its load address and name, then either a
    // version address in angle brackets or eleven blanks.
    for (std::size_t i = 1; i + 1 < lines.size(); i += 2) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(\[[0-9a-f]{8,16}\] \S.*)"))) << lines[i];
        EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(R"((<[0-9a-f]{8,16}> |           )\S.*)"))) << lines[i + 1];
    }
    const std::pair<std::pair<const char*, bool>, const char*> table[] = {
        {{"/opt/customer", true}, "4.0.7.1 - 4.0.7.1"},
        {{"/nonexistent/libQt6Core.so.6.4.2", false}, "6.4.2.0 - 6.4.2"},
        {{"/nonexistent/libssl.so.3", false}, "3.0.0.0 - 3"},
        {{"/nonexistent/libplain.so", false}, "(no version info)"},
    };
    for (const auto& [module, text] : table)
        EXPECT_EQ(hvlErrorLog::ModuleVersionText(module.first, module.second), text) << module.first;
}

TEST(ErrorLog, ControlBlockOnlyWithAFocusedControl)
{
    EXPECT_TRUE(hvlErrorLog::ControlBlock({}).empty());
    // The controls are listed as class plus quoted name in the order given, and an empty list
    // gives no block.
    const auto lines = hvlErrorLog::ControlBlock({{"QPushButton", "btnSend"}, {"TChatForm", "ChatForm"}});
    EXPECT_EQ(lines, (std::vector<std::string>{"Active Controls hiearchy:", "QPushButton \"btnSend\"",
                                               "TChatForm \"ChatForm\"", hvlErrorLog::Separator()}));
}

TEST(ErrorLog, ReportTextAndEmail)
{
    // A message already ending in CR LF gets no second break, and an empty comment still keeps its
    // own line.
    EXPECT_EQ(hvlErrorLog::ReportText("viesti", "kommentti", "loki"),
              "viesti\r\n\r\nUser comments: \r\nkommentti\r\n\r\nDetails: \r\nloki");
    EXPECT_EQ(hvlErrorLog::ReportText("viesti\r\n", "", "loki"),
              "viesti\r\n\r\nUser comments: \r\n\r\n\r\nDetails: \r\nloki");
    // An empty first argument makes the subject the second one plus " Bugreport"; a given subject
    // is kept as it is.
    EXPECT_EQ(hvlErrorLog::EmailSubject("", "Etätuki"), "Etätuki Bugreport");
    EXPECT_EQ(hvlErrorLog::EmailSubject("Harvelin Bugreport", "Etätuki"), "Harvelin Bugreport");
    EXPECT_EQ(hvlErrorLog::EmailBody("S", "loki", "kommentit"), "S\r\n\r\nloki\r\n\r\nUser comments: \r\nkommentit");
}
