// Builds the real main window for a test: its own providers folder, a fixed
// clock (14 December 2026, 14:15 local time) and a recorded terminate
// request instead of quitting the application.
#pragma once

#include "Mainform.h"
#include "hvlProviderTexts.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

class TCustomerWindowTest : public ::testing::Test {
public:
    static TLocalDateTime Now()
    {
        using namespace std::chrono;
        return local_days{year{2026} / December / 14} + hours{14} + minutes{15};
    }

    // The shortcut time text of a shortcut made that many minutes before Now().
    static std::string MinutesAgo(int minutes)
    {
        return FormatShortcutTime(Now() - std::chrono::minutes(minutes));
    }

protected:
    TCustomerWindowTest()
    {
        static int counter = 0;
        FProviders = std::filesystem::temp_directory_path() /
                     ("hvl-providers-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(FProviders);
    }

    ~TCustomerWindowTest() override
    {
        FForm.reset();
        ResetProviderTexts();
        std::error_code ignored;
        std::filesystem::remove_all(FProviders, ignored);
    }

    TfrmCustomer& MakeForm(TParameters parameters, std::function<int()> screenHeight = {})
    {
        TCustomerStart start;
        start.Parameters = std::move(parameters);
        start.Now = &TCustomerWindowTest::Now;
        start.ProvidersFolder = FProviders;
        start.ScreenHeight = std::move(screenHeight);
        start.Terminate = [this] { ++FTerminateRequests; };
        if (FAdjustStart)
            FAdjustStart(start);
        FForm = std::make_unique<TfrmCustomer>(std::move(start));
        return *FForm;
    }

    // Waits for the first activation to show step 1.
    void WaitForStep1()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return FForm->CurrentStep() == FForm->sbStep1; }, 5000));
    }

    std::filesystem::path ProviderFolder(const std::string& source) const { return FProviders / source; }

    void WriteProvider(const std::string& source, const std::string& iniText)
    {
        std::filesystem::create_directories(ProviderFolder(source));
        std::ofstream(ProviderFolder(source) / "provider.ini") << iniText;
    }

    // A plain picture of the size, stored under the file name (the reader
    // goes by content, so PNG data serves for a ".gif" name).
    void WritePicture(const std::string& source, const std::string& fileName, QSize size, QColor colour)
    {
        std::filesystem::create_directories(ProviderFolder(source));
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(QString::fromStdString((ProviderFolder(source) / fileName).string()), "PNG"));
    }

    std::filesystem::path FProviders;
    // Changes a test makes to the start of the next window it builds.
    std::function<void(TCustomerStart&)> FAdjustStart;
    std::unique_ptr<TfrmCustomer> FForm;
    int FTerminateRequests = 0;
};
