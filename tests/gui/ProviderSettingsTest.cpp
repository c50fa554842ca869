// Provider settings as the main window applies them: texts, StepColour,
// pictures and the banner-height rule, the custom menu, the session code
// format, and sources that cannot be read.
#include "CustomerWindowFixture.h"

#include "RecordingProcessRunner.h"
#include "hvlOSUtils.h"
#include "hvlSessionCodeFormat.h"
#include "hvlStepPanel.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace {

// Starts the window with the restart arguments that select the source.
TParameters FromSource(const std::string& source)
{
    // The first argument names the provider folder to read. The second is the requested session,
    // the same slot where RestartArgumentsAskForTheirSessionOnce passes 12345. The start time is
    // one minute back, and "/BASIC" is passed as given.
    return {source, "0", TCustomerWindowTest::MinutesAgo(1), "/BASIC"};
}

// Gathers the five colours that one StepColour value should set: four step panels plus Panel8's
// window background. The parameterised test checks all of them in one loop.
std::vector<QColor> StepColours(const TfrmCustomer& form)
{
    return {form.sbStep1->Colour(), form.sbStep2->Colour(), form.sbStep3->Colour(), form.sbStep5->Colour(),
            form.Panel8->palette().color(QPalette::Window)};
}

using ProviderSettingsTest = TCustomerWindowTest;

// With no restart arguments and no provider folder written, the window uses its built-in texts.
// The title is also the application display name. The step-5 link and the custom menu label stay
// hidden, and there are no gateways. With no banner to make it taller, the height stays at
// kClientHeight.
TEST_F(ProviderSettingsTest, BuiltInDefaultsWithoutAnySource)
{
    TfrmCustomer& form = MakeForm({});
    EXPECT_EQ(form.ProviderSource(), "default");
    EXPECT_EQ(form.windowTitle(), "Harvelin 2006, asiakkaan ohjelma");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Harvelin 2006, asiakkaan ohjelma");
    EXPECT_TRUE(form.lblWelcome->text().startsWith("Tervetuloa Harvelin-etätukiohjelmaan."));
    EXPECT_TRUE(form.lblSessionEnded->text().startsWith("Etätuki-istunto on päättynyt."));
    EXPECT_EQ(form.btnExit->text(), "Lopeta Harvelin");
    EXPECT_EQ(form.lblStep5LinkDisplayText->text(), "");
    EXPECT_EQ(form.lblStep5ExtendedText->text(), "");
    EXPECT_FALSE(form.lblStep5LinkDisplayText->isVisible());
    EXPECT_FALSE(form.lblCustomPopup->isVisible());
    EXPECT_TRUE(form.GatewayAddresses().empty());
    // ProviderTexts() is shared state that the window filled while it was built, so it can be read
    // after MakeForm returns.
    EXPECT_EQ(ProviderTexts().SessionCodeFormat, "Istuntokoodisi on %d. Kerro tämä Helpdeskille.");
    EXPECT_EQ(ProviderTexts().Language, "EN");
    EXPECT_EQ(form.height(), TfrmCustomer::kClientHeight);
    EXPECT_FALSE(form.gifStep25->pixmap().isNull());
    EXPECT_FALSE(form.windowIcon().isNull());
}

// A start without arguments reads the folder named "default", so writing that folder brands the
// window without naming any source.
TEST_F(ProviderSettingsTest, TheDefaultSourceFolderBrandsAnOrdinaryStart)
{
    WriteProvider("default",
                  "[provider]\n"
                  "ApplicationTitle=Acme etätuki\n"
                  "WelcomeText=Tervetuloa\n"
                  "ExitButtonCaption=Lopeta\n"
                  "Step5Link=palaute@acme.example\n"
                  "Step5LinkDisplayText=Anna palautetta\n"
                  "Step5LinkExtendedText=meille\n"
                  "GatewayAddress1=gw1.acme.example:443\n"
                  "GatewayAddress3=gw3.acme.example:443:1\n"
                  "Language=FI\n"
                  "ConnectedText=Yhdistetty Acmeen\n"
                  "WaitingText=Odota hetki\n"
                  "ChatButtonHint=Keskustele\n"
                  "HelpdeskClosedText=Acme sulki yhteyden\n");
    // GatewayAddress2 is absent, yet the list below holds two entries in key order with no gap.
    // The ":1" suffix of the third entry is kept as written.
    TfrmCustomer& form = MakeForm({});

    EXPECT_EQ(form.windowTitle(), "Acme etätuki");
    EXPECT_EQ(form.lblWelcome->text(), "Tervetuloa");
    EXPECT_EQ(form.btnExit->text(), "Lopeta");
    EXPECT_EQ(form.Step5Link(), "palaute@acme.example");
    // isVisibleTo checks visibility relative to sbStep5, so the result does not depend on which
    // step panel is currently shown.
    EXPECT_TRUE(form.lblStep5LinkDisplayText->isVisibleTo(form.sbStep5));
    EXPECT_TRUE(form.lblStep5ExtendedText->isVisibleTo(form.sbStep5));
    // geometry().right() is the label's last pixel column (x + width - 1), so +1 is the first free
    // column and +5 is the gap. For example, a link label at x 10 with width 100 ends at 109,
    // which puts the extended text at 115.
    EXPECT_EQ(form.lblStep5ExtendedText->x(), form.lblStep5LinkDisplayText->geometry().right() + 1 + 5);
    EXPECT_EQ(form.GatewayAddresses(),
              (std::vector<std::string>{"gw1.acme.example:443", "gw3.acme.example:443:1"}));
    EXPECT_EQ(ProviderTexts().Language, "FI");
    EXPECT_EQ(ProviderTexts().HelpdeskClosedText, "Acme sulki yhteyden");
    EXPECT_EQ(form.lblStep3->text(), "Yhdistetty Acmeen");
    EXPECT_EQ(form.LblWaiting->text(), "Odota hetki");
    EXPECT_EQ(form.btnToggleChat->toolTip(), "Keskustele");
    // Not given: the label's own caption stays.
    EXPECT_TRUE(form.lblOpenConnection->text().startsWith("Paina \"Avaa yhteys\"-nappia"));
}

// One StepColour value paired with the colour that every panel in StepColours should then have.
struct TStepColourCase {
    const char* text;
    QColor expected; // invalid: the info colour stays
};

class StepColourTest : public TCustomerWindowTest, public ::testing::WithParamInterface<TStepColourCase> {};

// Only six hex digits are accepted, in either letter case: "0a1B2c" gives (10, 27, 44). Three or
// seven digits, non-hex letters or minus signs leave every panel at the palette's ToolTipBase
// colour.
TEST_P(StepColourTest, SixHexDigitsColourTheStepPanels)
{
    WriteProvider("acme", std::string("[provider]\nStepColour=") + GetParam().text + "\n");
    TfrmCustomer& form = MakeForm(FromSource("acme"));
    // The colour each panel keeps when the value is refused.
    const QColor info = QApplication::palette().color(QPalette::ToolTipBase);
    for (const QColor& colour : StepColours(form)) {
        if (GetParam().expected.isValid())
            EXPECT_EQ(colour, GetParam().expected) << GetParam().text;
        else
            EXPECT_EQ(colour, info) << GetParam().text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StepColourTest,
                         ::testing::Values(TStepColourCase{"FFFFFF", QColor(255, 255, 255)},
                                           TStepColourCase{"FF0000", QColor(255, 0, 0)},
                                           TStepColourCase{"0a1B2c", QColor(10, 27, 44)},
                                           TStepColourCase{"FFF", QColor()},
                                           TStepColourCase{"FFFFFFF", QColor()},
                                           TStepColourCase{"GGGGGG", QColor()},
                                           TStepColourCase{"-1-1-1", QColor()}));

TEST_F(ProviderSettingsTest, ABadStepColourKeepsWhatWasAppliedAndDefaultsTheRest)
{
    // WelcomeText is applied before the refused StepColour, so it still reaches the label; only
    // the settings after the colour fall back.
    WriteProvider("acme", "[provider]\nWelcomeText=Ennen virhettä\nStepColour=12345Z\n");
    WritePicture("acme", "TOP.gif", QSize(400, 60), Qt::red);
    TfrmCustomer& form = MakeForm(FromSource("acme"));
    EXPECT_EQ(form.lblWelcome->text(), "Ennen virhettä");
    // The banner comes after the colour in the table: it keeps its default.
    EXPECT_EQ(form.gifTopBanner->height(), 24);
    EXPECT_EQ(form.height(), TfrmCustomer::kClientHeight);
}

struct TBannerCase {
    int bannerHeight;
    int screenHeight;
    int expectedHeight;
};

class BannerHeightTest : public TCustomerWindowTest, public ::testing::WithParamInterface<TBannerCase> {};

// For a banner of 25 rows or fewer, the height stays at 434. Above 25 it grows one pixel per row:
// 26 gives 476 and 60 gives 510, 34 more pixels for 34 more rows. On a 480-high screen the 510 is
// cut to 480.
TEST_P(BannerHeightTest, ATallBannerMakesTheWindowTaller)
{
    WriteProvider("acme", "[provider]\n");
    WritePicture("acme", "TOP.gif", QSize(400, GetParam().bannerHeight), Qt::darkBlue);
    const int screenHeight = GetParam().screenHeight;
    // The lambda stands for the screen height the window sees, so the cap can be exercised without
    // a real screen of that size.
    TfrmCustomer& form = MakeForm(FromSource("acme"), [screenHeight] { return screenHeight; });
    EXPECT_EQ(form.gifTopBanner->height(), GetParam().bannerHeight);
    EXPECT_EQ(form.height(), GetParam().expectedHeight);
    // A banner taller than 25 also pins maximumHeight to the grown height; otherwise the limit
    // stays at kMaxHeight.
    if (GetParam().bannerHeight > 25)
        EXPECT_EQ(form.maximumHeight(), GetParam().expectedHeight);
    else
        EXPECT_EQ(form.maximumHeight(), TfrmCustomer::kMaxHeight);
}

INSTANTIATE_TEST_SUITE_P(Cases, BannerHeightTest,
                         ::testing::Values(TBannerCase{60, 1080, 510}, TBannerCase{60, 480, 480},
                                           TBannerCase{26, 1080, 476}, TBannerCase{25, 1080, 434},
                                           TBannerCase{20, 1080, 434}));

// STEP1.gif and STEP5.gif come from the source folder. There is no picture file of its own for
// step 2.5, so gifStep25 shows step 1's picture.
TEST_F(ProviderSettingsTest, PicturesFromTheSourceAndCopiesOfStepOne)
{
    WritePicture("acme", "STEP1.gif", QSize(120, 140), Qt::green);
    WritePicture("acme", "STEP5.gif", QSize(120, 140), Qt::blue);
    WriteProvider("acme", "[provider]\n");
    TfrmCustomer& form = MakeForm(FromSource("acme"));
    // Pixel (60, 70) is the centre of the 120 by 140 pictures written above.
    const auto colourOf = [](const QLabel& label) { return label.pixmap().toImage().pixelColor(60, 70); };
    EXPECT_EQ(colourOf(*form.gifStep1), QColor(Qt::green));
    EXPECT_EQ(colourOf(*form.gifStep25), QColor(Qt::green)); // a copy of step 1
    EXPECT_EQ(colourOf(*form.gifStep5), QColor(Qt::blue));
}

// All three files exist but cannot be decoded: a fake GIF, an empty STEP1 and a broken PNG. Each
// keeps its built-in picture: a banner 24 high, a step-1 picture of 120 by 140, and a non-null
// window icon.
TEST_F(ProviderSettingsTest, PicturesThatCannotBeReadKeepTheBuiltInOnes)
{
    WriteProvider("acme", "[provider]\n");
    std::ofstream(ProviderFolder("acme") / "TOP.gif") << "GIF89a but not really";
    std::ofstream(ProviderFolder("acme") / "STEP1.gif") << "";
    std::ofstream(ProviderFolder("acme") / "ICON.png") << "\x89PNG broken";
    TfrmCustomer& form = MakeForm(FromSource("acme"));
    EXPECT_EQ(form.gifTopBanner->height(), 24);
    EXPECT_EQ(form.gifStep1->pixmap().size(), QSize(120, 140));
    EXPECT_FALSE(form.windowIcon().isNull());
}

TEST_F(ProviderSettingsTest, AnUnreadableSourceGivesNoValues)
{
    // Text that is not INI makes the whole source unreadable. The window then reports "default" as
    // its source and shows the built-in title instead of anything from acme.
    WriteProvider("acme", "this is [not an ini file\n=\n");
    TfrmCustomer& form = MakeForm(FromSource("acme"));
    EXPECT_EQ(form.ProviderSource(), "default");
    EXPECT_EQ(form.windowTitle(), "Harvelin 2006, asiakkaan ohjelma");
}

struct TFormatCase {
    const char* format;
    bool accepted;
    const char* formatted; // for code 4711 when accepted
};

class SessionCodeFormatTest : public TCustomerWindowTest, public ::testing::WithParamInterface<TFormatCase> {};

TEST_P(SessionCodeFormatTest, OnlyFormatsWithOneIntegerPlaceholderAreTaken)
{
    // Each format is checked twice: directly by IsSessionCodeFormat, and through the provider
    // file. An accepted format replaces ProviderTexts().SessionCodeFormat, while a refused one
    // leaves the Defaults() value in place and makes FormatSessionCode throw
    // std::invalid_argument.
    EXPECT_EQ(IsSessionCodeFormat(GetParam().format), GetParam().accepted);
    WriteProvider("acme", std::string("[provider]\nSessionCodeFormat=") + GetParam().format + "\n");
    MakeForm(FromSource("acme"));
    if (GetParam().accepted) {
        EXPECT_EQ(ProviderTexts().SessionCodeFormat, GetParam().format);
        EXPECT_EQ(FormatSessionCode(GetParam().format, 4711), GetParam().formatted);
    } else {
        EXPECT_EQ(ProviderTexts().SessionCodeFormat, TProviderTexts::Defaults().SessionCodeFormat);
        EXPECT_THROW(FormatSessionCode(GetParam().format, 4711), std::invalid_argument);
    }
}

// Accepted formats have exactly one %d, optionally with a width or minus flag, plus "%%" for a
// literal percent sign: "%6d" pads 4711 to "  4711" and "%-6d" gives "4711  ". Refused are no
// placeholder, two %d, %s, a lone trailing %, and %n even beside a %d.
INSTANTIATE_TEST_SUITE_P(Cases, SessionCodeFormatTest,
                         ::testing::Values(TFormatCase{"Koodi %d", true, "Koodi 4711"},
                                           TFormatCase{"%d on koodisi (100%%)", true, "4711 on koodisi (100%)"},
                                           TFormatCase{"[%6d]", true, "[  4711]"},
                                           TFormatCase{"[%-6d]", true, "[4711  ]"},
                                           TFormatCase{"Ei koodia", false, ""},
                                           TFormatCase{"%d ja %d", false, ""},
                                           TFormatCase{"Koodi %s", false, ""},
                                           TFormatCase{"Koodi %", false, ""},
                                           TFormatCase{"%n%d", false, ""}));

// Starts hvlOSUtils for each test and stops it afterwards. FRunner records the command lines of
// programs the window starts, so opening a link can be checked without launching anything.
class CustomMenuTest : public TCustomerWindowTest {
protected:
    void SetUp() override { hvlOSUtils::Initialize(); }
    void TearDown() override { hvlOSUtils::Finalize(); }
    TInstalledRecordingRunner FRunner;
};

TEST_F(CustomMenuTest, ItemsWithAsManyLinksFillTheMenuAndOpenTheirLinks)
{
    // The runner is told that xdg-open exists, so the window can start it for a link.
    FRunner->AddProgram("xdg-open");
    // Three captions and three links: the counts match, so the menu gets three items. The third
    // link is empty.
    WriteProvider("acme",
                  "[provider]\nCustomPopupMenu=Linkit\nCustomPopupMenuHint=Acmen sivut\n"
                  "[CustomPopupMenuItems]\n1=Koti\n2=Ohje\n3=Tyhjä\n"
                  "[CustomPopupMenuItemLinks]\n1=http://acme.example/\n2=http://acme.example/ohje\n3=\n");
    TfrmCustomer& form = MakeForm(FromSource("acme"));
    EXPECT_TRUE(form.lblCustomPopup->isVisible());
    EXPECT_EQ(form.lblCustomPopup->text(), "Linkit");
    EXPECT_EQ(form.lblCustomPopup->toolTip(), "Acmen sivut");
    const QList<QAction*> items = form.pmCustomPopup->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Koti");

    // Only the second item has a usable link that is recorded, so exactly one command line is
    // expected: the program name and the link joined by a space.
    items[1]->trigger();
    items[2]->trigger(); // an empty link does nothing
    EXPECT_EQ(FRunner->CommandLines(), (std::vector<std::string>{"xdg-open http://acme.example/ohje"}));
}

TEST_F(CustomMenuTest, DifferentCountsLeaveTheMenuEmpty)
{
    // Three captions but only two links, so the menu stays empty. The non-blank caption still
    // shows the label, and a hint of only spaces gives an empty tooltip.
    WriteProvider("acme",
                  "[provider]\nCustomPopupMenu=Linkit\nCustomPopupMenuHint=   \n"
                  "[CustomPopupMenuItems]\n1=Koti\n2=Ohje\n3=Tuki\n"
                  "[CustomPopupMenuItemLinks]\n1=http://acme.example/\n2=http://acme.example/ohje\n");
    TfrmCustomer& form = MakeForm(FromSource("acme"));
    EXPECT_TRUE(form.lblCustomPopup->isVisible());
    EXPECT_TRUE(form.lblCustomPopup->toolTip().isEmpty());
    EXPECT_TRUE(form.pmCustomPopup->actions().isEmpty());
}

TEST_F(CustomMenuTest, ABlankMenuCaptionKeepsTheLabelHidden)
{
    // A caption of only spaces counts as blank.
    WriteProvider("acme", "[provider]\nCustomPopupMenu=   \n");
    TfrmCustomer& form = MakeForm(FromSource("acme"));
    EXPECT_FALSE(form.lblCustomPopup->isVisible());
}

} // namespace
