/*
 * Maps connection error codes to fixed texts, or to the provider's text for 301, and fills a
 * format text with one argument by a small scan that knows only "%s" and "%%".
 */
#include "hvlConnectionErrorText.h"

#include "hvlLogUtils.h"
#include "hvlProviderTexts.h"

std::string ConnectionErrorText(int code)
{
    // Every call logs the code, code 0 included.
    LogMessage("Connection error code is " + std::to_string(code), 3);
    switch (code) {
    case 0: return "";
    case 10: return "tuntematon virhe";
    case 20: return "Ei pysty yhdistämään gatewayhin. Väärä sovellus-ID. Yritä uudestaan.";
    case 30: return "Yhteyden muodostaminen epäonnistui. Yritä uudelleen.";
    case 100: return "Yhteytesi hylättiin.";
    case 101: return "Välityspalvelin on ylikuormitettu. Kokeile myöhemmin uudelleen.";
    case 150: return "Invalid protocol version.";
    case 301: return ProviderTexts().HelpdeskClosedText;
    case 1000: return "Yhteytesi katkaistiin.";
    // Any code not listed, negative ones included, gets this general text.
    default:
        return "Yhteyttä ei voida muodostaa. Palomuurisi ei estä yhteyden muodostamista, mutta muuten syy on "
               "epäselvä. Ota yhteys ohjelmiston myyjään saadaksesi lisätietoja.";
    }
}

std::string FormatConnectionError(std::string_view format, std::string_view argument)
{
    std::string result;
    result.reserve(format.size() + argument.size());
    for (std::size_t index = 0; index < format.size(); ++index) {
        // A '%' as the last character has nothing after it and is copied as it is. Example: "a %s
        // b 100%% %d" with argument "X" gives "a X b 100% %d".
        const bool directive = format[index] == '%' && index + 1 < format.size();
        if (directive && format[index + 1] == 's') {
            result += argument;
            ++index;
        } else if (directive && format[index + 1] == '%') {
            result += '%';
            ++index;
        } else {
            result += format[index];
        }
    }
    return result;
}
