// The autostart entry that restarts the program after the next log-on (it
// stands in for the Startup-folder shortcut "remotesupport.lnk"). Every
// start removes it, whether or not the program was started from it.
#pragma once

#include <filesystem>

// <user's autostart folder>/remotesupport.desktop
std::filesystem::path AutostartEntryPath();

// Removes the entry when it exists; never throws. True when one was removed.
bool RemoveAutostartEntry();
