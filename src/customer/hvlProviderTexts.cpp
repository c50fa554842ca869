/*
 * Builds the built-in provider texts and addresses and keeps one program-wide copy of them.
 * Defaults fills a fresh TProviderTexts. ProviderTexts creates the single shared instance from
 * those defaults on its first call and hands out a reference that callers may overwrite.
 * ResetProviderTexts assigns a new set of defaults through that same reference.
 */
#include "hvlProviderTexts.h"

TProviderTexts TProviderTexts::Defaults()
{
    TProviderTexts texts;
    texts.LogOutQuestion = "Sallitko Helpdeskin lokkaavan sinut ulos";
    texts.RestartQuestion = "Sallitko Helpdeskin käynnistävän koneesi uudelleen?";
    texts.RemoteControlQuestion = "Sallitko Helpdeskin käyttävän hiirtäsi ja näppäimistöäsi?";
    texts.ShowDesktopQuestion =
        "Haluatko näyttää Helpdeskille oman työpöytäsi? Jos vastaat 'Kyllä', Helpdesk näkee työpöytäsi, "
        "muttei voi käyttää hiirtäsi eikä näppäimistöäsi.";
    texts.GatewayUnreachableText =
        "Tietokoneesi ei pysty ottamaan yhteyttä Harvelinin välityspalvelimeen. Tarkista, että tietokoneesi "
        "palomuuri ei estä yhteyden muodostumista ja että verkkoyhteytesi on muutoin kunnossa.";
    texts.HelpdeskClosedText = "Helpdesk sulki yhteyden";
    texts.HelpdeskLoggedOutText = "Helpdesk lokkasi sinut ulos.";
    texts.ViewingInfoText =
        "Voit nyt katsoa Helpdeskin työpöytää muttet voi käyttää Helpdeskin hiirtä etkä näppäimistöä. "
        "Helpdesk voi antaa sinulle luvan hiiren ja näppäimistön käyttöön.";
    // The single %d here meets what IsSessionCodeFormat asks of any replacement format, so the
    // default passes that check.
    texts.SessionCodeFormat = "Istuntokoodisi on %d. Kerro tämä Helpdeskille.";
    // The provider's addresses: reserved example names until a provider
    // gives its own.
    texts.BannerLink = "https://www.example.com/";
    texts.HelpLink = "https://www.example.com/help/";
    texts.UpdateAddress = "https://www.example.com/update/";
    texts.ApplicationId = "HVLDEMO";
    texts.Language = "EN";
    texts.BugReportAddress = "support@example.com";
    texts.BugReportSubject = "Harvelin Bugreport";
    return texts;
}

TProviderTexts& ProviderTexts()
{
    // A function-local static is created on first use, so reads during start-up see the defaults
    // before any provider settings are applied, and C++ makes its initialisation thread-safe.
    static TProviderTexts texts = TProviderTexts::Defaults();
    return texts;
}

void ResetProviderTexts()
{
    // This assigns through the reference instead of replacing the object, so references already
    // handed out by ProviderTexts stay valid and see the defaults.
    ProviderTexts() = TProviderTexts::Defaults();
}
