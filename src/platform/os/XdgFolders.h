// The user's folders by the XDG base-directory rules. An environment
// variable counts only when it holds an absolute path; otherwise the
// default under the home folder is used.
#pragma once

#include <filesystem>

namespace XdgFolders {

// $HOME, else the home folder of the user's account entry, else "/".
std::filesystem::path HomeFolder();
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path ConfigFolder();
// $XDG_STATE_HOME, else ~/.local/state.
std::filesystem::path StateFolder();
// $TMPDIR when it names an existing folder, else /tmp.
std::filesystem::path TempFolder();
// The folder of the user's autostart entries: <config folder>/autostart.
std::filesystem::path AutostartFolder();

} // namespace XdgFolders
