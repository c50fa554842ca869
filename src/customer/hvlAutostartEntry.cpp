/*
 * Builds the path of the autostart entry file in the user's autostart folder and deletes that
 * file, logging failures instead of throwing.
 */
#include "hvlAutostartEntry.h"

#include "XdgFolders.h"
#include "hvlLogUtils.h"

std::filesystem::path AutostartEntryPath()
{
    return XdgFolders::AutostartFolder() / "remotesupport.desktop";
}

bool RemoveAutostartEntry()
{
    std::error_code error;
    const auto path = AutostartEntryPath();
    // The error_code form returns false without setting an error when no file exists; a real
    // failure sets the error and also gives false.
    const bool removed = std::filesystem::remove(path, error);
    if (error)
        LogMessage("Unable to remove " + path.string() + ": " + error.message(), 3);
    return removed;
}
