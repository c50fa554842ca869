// TfrmCustomer: applying the provider settings, in the order of their table.
#include "Mainform.h"

#include "hvlBuiltInPictures.h"
#include "hvlLogUtils.h"
#include "hvlOSUtils.h"
#include "hvlProviderTexts.h"
#include "hvlSessionCodeFormat.h"
#include "hvlStepPanel.h"

#include <QApplication>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPushButton>
#include <QToolButton>

#include <optional>
#include <stdexcept>

namespace {

// A banner up to 25 pixels tall leaves the window size alone. A taller one sets the window height
// to banner height plus 450, capped at the screen height. For example, a 60-pixel banner gives
// 510, or 480 on a 480-pixel screen.
constexpr int kTallBannerThreshold = 25;
constexpr int kHeightBelowBanner = 450;

QString ToQString(const std::string& text)
{
    return QString::fromStdString(text);
}

bool IsBlank(const std::string& text)
{
    // Whitespace-only text counts as blank, as does empty text.
    return QString::fromStdString(text).trimmed().isEmpty();
}

// One hexadecimal colour component; throws for anything else.
int HexComponent(const std::string& text, std::size_t position)
{
    bool ok = false;
    // Base-16 parsing still accepts a sign or surrounding spaces, so those characters are rejected
    // separately. For example, "1A" gives 26, and "+F" throws.
    const int value = QString::fromStdString(text.substr(position, 2)).toInt(&ok, 16);
    if (!ok || text.substr(position, 2).find_first_of("+- ") != std::string::npos)
        throw std::invalid_argument("StepColour \"" + text + "\" is not a colour");
    return value;
}

// Shows the picture file in the label (animated when the file is); gives
// its size, or nothing when the file cannot be read (the label keeps its
// picture).
std::optional<QSize> LoadPicture(QLabel& target, const std::filesystem::path& file)
{
    const QString fileName = QString::fromStdString(file.string());
    QImageReader reader(fileName);
    // Checks the file's format without decoding it. A missing or unsupported file returns nothing
    // and leaves the label unchanged.
    if (!reader.canRead())
        return std::nullopt;
    // A multi-frame animated file plays as a QMovie owned by the label. Its size is the size of
    // the movie's current frame.
    if (reader.supportsAnimation() && reader.imageCount() > 1) {
        auto* movie = new QMovie(fileName, {}, &target);
        if (!movie->isValid()) {
            // The movie is already parented to the label, so an invalid one is deleted here, not
            // left attached to it.
            delete movie;
            return std::nullopt;
        }
        target.setMovie(movie);
        movie->start();
        return movie->frameRect().size();
    }
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    target.setPixmap(QPixmap::fromImage(image));
    return image.size();
}

} // namespace

void TfrmCustomer::ApplyProviderSettings(const TProviderSettings& settings)
{
    // Texts, then colour, then pictures. An exception stops at the step that throws, so for
    // example a malformed StepColour skips ApplyPictures.
    try {
        ApplyTexts(settings);
        if (const auto colour = settings.Value("StepColour"))
            ApplyStepColour(*colour);
        ApplyPictures(settings);
    } catch (const std::exception& error) {
        // What was applied stays; the rest keeps its defaults.
        LogMessage(std::string("Applying the provider settings stopped: ") + error.what(), 3);
    }
}

void TfrmCustomer::ApplyTexts(const TProviderSettings& settings)
{
    TProviderTexts& texts = ProviderTexts();
    // Sets the target only when the setting is present; otherwise the default stays.
    const auto set = [&settings](std::string& target, const char* name) {
        if (const auto value = settings.Value(name))
            target = *value;
    };
    // Returns the setting's text, or the fallback when it is absent. Fallbacks that pass the
    // widget's current text keep the designed caption. The empty fallbacks clear the step-5 link
    // labels and the popup caption.
    const auto caption = [&settings](const char* name, const QString& fallback) {
        const auto value = settings.Value(name);
        return value ? ToQString(*value) : fallback;
    };

    set(texts.BannerLink, "BannerLink");
    set(texts.HelpLink, "HelpLink");
    set(texts.UpdateAddress, "UpdateAddress");
    set(FStep5Link, "Step5Link");
    lblStep5LinkDisplayText->setText(caption("Step5LinkDisplayText", ""));
    lblStep5LinkDisplayText->adjustSize();
    lblStep5ExtendedText->setText(caption("Step5LinkExtendedText", ""));
    lblStep5ExtendedText->adjustSize();
    // QRect::right() is left + width - 1, so + 1 + 5 leaves a 5-pixel gap. For example, a display
    // text at x 136 with width 100 has right() 235, so the extended text moves to x 241.
    lblStep5ExtendedText->move(lblStep5LinkDisplayText->geometry().right() + 1 + 5, lblStep5ExtendedText->y());

    lblCustomPopup->setText(caption("CustomPopupMenu", ""));
    lblCustomPopup->adjustSize();
    // Shown only for a non-blank caption, and its tooltip is set only when the hint is non-blank
    // too. Nothing here hides it again.
    if (!IsBlank(lblCustomPopup->text().toStdString())) {
        lblCustomPopup->show();
        const std::string hint = settings.Value("CustomPopupMenuHint").value_or("");
        if (!IsBlank(hint))
            lblCustomPopup->setToolTip(ToQString(hint));
    }
    // Missing item or link lists become empty lists, so the menu then stays empty.
    BuildCustomMenu(settings.CustomPopupMenuItems.value_or(std::vector<std::string>{}),
                    settings.CustomPopupMenuItemLinks.value_or(std::vector<std::string>{}));

    set(texts.ApplicationId, "ApplicationId");
    set(texts.Language, "Language");
    set(texts.BugReportAddress, "BugReportAddress");
    set(texts.BugReportSubject, "BugReportSubject");
    QGuiApplication::setApplicationDisplayName(caption("ApplicationTitle", "Harvelin 2006, asiakkaan ohjelma"));
    // The title is read back from the display name, so the window and the application share one
    // title.
    setWindowTitle(QGuiApplication::applicationDisplayName());
    lblWelcome->setText(caption("WelcomeText",
                                "Tervetuloa Harvelin-etätukiohjelmaan. Harvelinin avulla Helpdesk voi antaa "
                                "sinulle etätukea internetin kautta. Voit näyttää Helpdeskille oman työpöytäsi "
                                "tai hän voi näyttää sinulle omansa. Myös tiedostojen siirto ja chat ovat "
                                "käytössänne, jne."));
    lblSessionEnded->setText(caption("SessionEndedText",
                                     "Etätuki-istunto on päättynyt. Yhteys etäkoneeseen on suljettu. Nyt voit "
                                     "aloittaa uuden istunnon tai sulkea Harvelinin. Toivomme, että Harvelin "
                                     "auttoi sinua saamaan parempaa etätukea."));
    btnExit->setText(caption("ExitButtonCaption", "Lopeta Harvelin"));
    set(texts.GatewayUnreachableText, "GatewayUnreachableText");
    // Non-empty addresses are appended to FGatewayAddresses, and empty entries are skipped.
    for (const std::string& address : settings.GatewayAddresses)
        if (!address.empty())
            FGatewayAddresses.push_back(address);
    aToggleChat->setToolTip(caption("ChatButtonHint", aToggleChat->toolTip()));
    lblStep3->setText(caption("ConnectedText", lblStep3->text()));
    set(texts.LogOutQuestion, "LogOutQuestion");
    set(texts.RestartQuestion, "RestartQuestion");
    set(texts.RemoteControlQuestion, "RemoteControlQuestion");
    set(texts.ShowDesktopQuestion, "ShowDesktopQuestion");
    set(texts.HelpdeskClosedText, "HelpdeskClosedText");
    set(texts.HelpdeskLoggedOutText, "HelpdeskLoggedOutText");
    lblOpenConnection->setText(caption("OpenConnectionText", lblOpenConnection->text()));
    lblStep2_tell_code->setText(caption("TellCodeText", lblStep2_tell_code->text()));
    LblWaiting->setText(caption("WaitingText", LblWaiting->text()));
    lblSessionStarted->setText(caption("SessionStartedText", lblSessionStarted->text()));
    set(texts.ViewingInfoText, "ViewingInfoText");
    // An invalid format is only logged, and the previous format stays in use.
    if (const auto format = settings.Value("SessionCodeFormat")) {
        if (IsSessionCodeFormat(*format))
            texts.SessionCodeFormat = *format;
        else
            LogMessage("SessionCodeFormat \"" + *format + "\" has not exactly one integer placeholder; "
                       "the default stays", 3);
    }
}

void TfrmCustomer::ApplyStepColour(const std::string& text)
{
    // A value that is not exactly 6 characters is ignored silently. Six characters that are not
    // all hex digits throw from HexComponent. For example, "1A2B3C" gives (26, 43, 60).
    if (text.size() != 6)
        return;
    const QColor colour(HexComponent(text, 0), HexComponent(text, 2), HexComponent(text, 4));
    for (TStepPanel* panel : {sbStep1, sbStep2, sbStep3, sbStep5})
        panel->SetColour(colour);
    // Panel8 sits on top of step 3's content, so it is coloured separately. Its auto-fill makes
    // the Window role visible.
    QPalette colours = Panel8->palette();
    colours.setColor(QPalette::Window, colour);
    Panel8->setPalette(colours);
}

void TfrmCustomer::ApplyPictures(const TProviderSettings& settings)
{
    QIcon icon = hvlPictures::ProgramIcon();
    if (const auto file = settings.PictureFile(TProviderPicture::Icon)) {
        const QIcon provided(QString::fromStdString(file->string()));
        // A provided icon is used only if it loaded at least one size; otherwise the built-in icon
        // stays. The icon is set for both the application and this window.
        if (!provided.availableSizes().isEmpty())
            icon = provided;
    }
    QApplication::setWindowIcon(icon);
    setWindowIcon(icon);

    if (const auto file = settings.PictureFile(TProviderPicture::Top)) {
        if (const auto size = LoadPicture(*gifTopBanner, *file)) {
            // The banner's fixed height follows the loaded picture before the window height is
            // adjusted for it.
            gifTopBanner->setFixedHeight(size->height());
            ApplyBannerHeight(size->height());
        }
    }

    // Remembered only when the step-1 file actually loaded, so the step-2 and step-5 fallbacks
    // never retry a file that failed.
    std::optional<std::filesystem::path> step1File;
    if (const auto file = settings.PictureFile(TProviderPicture::Step1))
        if (LoadPicture(*gifStep1, *file))
            step1File = file;
    // Step 2 and step 5 show a copy of the step-1 picture unless given theirs.
    const auto setStepPicture = [&](QLabel& target, TProviderPicture picture) {
        if (const auto file = settings.PictureFile(picture))
            if (LoadPicture(target, *file))
                return;
        // The step-1 file is loaded again, so an animated picture gets its own movie. Only when
        // there is no such file, or it fails, is the step-1 label's current pixmap copied, which
        // is the built-in picture in that case.
        if (!step1File || !LoadPicture(target, *step1File))
            target.setPixmap(gifStep1->pixmap());
    };
    setStepPicture(*gifStep25, TProviderPicture::Step2);
    setStepPicture(*gifStep5, TProviderPicture::Step5);
}

void TfrmCustomer::ApplyBannerHeight(int bannerHeight)
{
    if (bannerHeight <= kTallBannerThreshold)
        return;
    // The minimum height is cleared so that resize cannot be held above the new height.
    const int height = std::min(bannerHeight + kHeightBelowBanner, ScreenHeight());
    setMaximumHeight(height);
    setMinimumHeight(0);
    resize(width(), height);
}

void TfrmCustomer::BuildCustomMenu(const std::vector<std::string>& items, const std::vector<std::string>& links)
{
    // If the item and link counts differ, no item gets a link or is added to the menu.
    const bool linked = items.size() == links.size();
    for (std::size_t index = 0; index < items.size(); ++index) {
        auto* item = new THarvelinMenuItem(ToQString(items[index]), this);
        // The item pointer captured in the lambda stays valid because the form owns the item.
        connect(item, &QAction::triggered, this, [this, item] { MenuItemClickProc(*item); });
        if (linked) {
            item->Link = links[index];
            pmCustomPopup->addAction(item);
        }
    }
}

void TfrmCustomer::MenuItemClickProc(THarvelinMenuItem& item)
{
    // An item without a link does nothing. A failure to start the program is logged, not shown to
    // the user.
    if (item.Link.empty())
        return;
    try {
        ThvlOSUtils::StartProgram(item.Link);
    } catch (const std::exception& error) {
        LogMessage(std::string("Error at MenuItemClickProc. Error message ") + error.what(), 3);
    }
}

void TfrmCustomer::lblCustomPopupClick()
{
    const QRect frame = frameGeometry();
    // The x position is the frame's left edge plus 3 plus the label's x in pnLinks. The y position
    // starts at the client-area top (frame y plus frame height minus client height), adds the
    // label's bottom, then adds 25.
    const QPoint place(frame.x() + 3 + lblCustomPopup->x(),
                       frame.y() + frame.height() - height() + lblCustomPopup->y() + lblCustomPopup->height() + 25);
    pmCustomPopup->popup(place);
}
