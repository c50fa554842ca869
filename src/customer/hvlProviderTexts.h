// The program-wide values of the provider settings: the texts other parts of
// the program show or send, and the provider's addresses. They hold their
// built-in defaults from start-up (before the main window exists) until the
// main window applies the provider settings. Written on the UI thread during
// start-up only; read anywhere afterwards.
#pragma once

#include <string>

struct TProviderTexts {
    std::string LogOutQuestion;
    std::string RestartQuestion;
    std::string RemoteControlQuestion;
    std::string ShowDesktopQuestion;
    std::string GatewayUnreachableText;
    std::string HelpdeskClosedText;
    std::string HelpdeskLoggedOutText;
    std::string ViewingInfoText;
    std::string SessionCodeFormat;
    std::string BannerLink;
    std::string HelpLink;
    std::string UpdateAddress;
    std::string ApplicationId;
    std::string Language;
    std::string BugReportAddress;
    std::string BugReportSubject;

    static TProviderTexts Defaults();
};

// The address of the update description when "/UPDATEURL" does not give one.
inline constexpr const char* kDefaultUpdateDescriptionAddress = "http://www.example.com/update/update.ini";

TProviderTexts& ProviderTexts();
// Puts every value back to its built-in default (start-up, tests).
void ResetProviderTexts();
