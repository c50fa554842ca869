// customer_screenshots: renders the main window on each step panel and the
// message dialog to PNG files for the documentation. Run it on a real X
// display (scripts/screenshots starts Xvfb); the step panels show sample
// content where a live session would put its own (the session code).
#include "Mainform.h"
#include "hvlLogUtils.h"
#include "hvlMessageDlg.h"
#include "hvlProviderTexts.h"
#include "hvlSessionCodeFormat.h"
#include "hvlStepPanel.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <filesystem>
#include <iostream>

namespace {

bool Save(QWidget& window, const std::filesystem::path& file)
{
    QCoreApplication::processEvents();
    const bool saved = window.grab().save(QString::fromStdString(file.string()), "PNG");
    std::cout << (saved ? "wrote " : "could not write ") << file.string() << '\n';
    return saved;
}

bool RenderMainWindow(const std::filesystem::path& folder)
{
    TCustomerStart start;
    start.Terminate = [] {};
    TfrmCustomer form(start);
    if (!QTest::qWaitFor([&form] { return form.CurrentStep() == form.sbStep1; }, 5000))
        return false;
    form.lblConnID->setText(QString::fromStdString(FormatSessionCode(ProviderTexts().SessionCodeFormat, 123456)));
    bool saved = Save(form, folder / "step1.png");
    const std::pair<TStepPanel*, const char*> steps[] = {
        {form.sbStep2, "step2.png"}, {form.sbStep3, "step3.png"}, {form.sbStep5, "step5.png"}};
    for (const auto& [panel, fileName] : steps) {
        form.ShowStep(panel);
        saved = Save(form, folder / fileName) && saved;
    }
    return saved;
}

bool RenderDialogs(const std::filesystem::path& folder)
{
    TMessageDlg* notice = hvlMessageDlg::ShowMessageDialog(QString::fromStdString(
        ProviderTexts().GatewayUnreachableText +
        " Ohjelmaversiosi on mahdollisesti liian vanha. Voit tehdä päivitystarkistuksen painamalla "
        "\"Päivitä ohjelma\"-linkkiä."));
    TMessageDlg* question = hvlMessageDlg::AskQuestion(QString::fromStdString(ProviderTexts().ShowDesktopQuestion),
                                                       qkYesNo, 0, "", {});
    const bool saved = Save(*notice, folder / "message-notice.png") &&
                       Save(*question, folder / "message-question.png");
    delete notice;
    delete question;
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: customer_screenshots <folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    hvlLogUtils::Initialize();
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RenderMainWindow(folder) && RenderDialogs(folder) ? 0 : 1;
    }
    hvlLogUtils::Finalize();
    return result;
}
