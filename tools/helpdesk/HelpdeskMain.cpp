// helpdesk [--gateway HOST:PORT] [--ca FILE] [--tls-name NAME] [--timeout MS]
//          [--script FILE|-]
//
// Without --script: interactive. Typed lines are chat; lines starting with
// "/" are commands (/login NAME PASSWORD, /join CODE, /command TEXT, ...,
// see HelpdeskScript.h); everything received is printed as it arrives.
// With --script: runs the commands of the file (or standard input) and
// exits with 1 when an expectation fails, 2 for a usage or script error.
#include "HelpdeskScript.h"
#include "hvlConnections.h"
#include "hvlLogUtils.h"

#include <atomic>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

namespace {

constexpr const char* kUsage =
    "usage: helpdesk [--gateway HOST:PORT] [--ca FILE] [--tls-name NAME] [--timeout MS] [--script FILE|-]\n";

struct TOptions {
    hvlhd::THelpdeskSettings Settings;
    std::optional<std::string> Script;
};

// Options come strictly as name/value pairs. A name without a value, an unknown name or a bad
// value yields nullopt, which main turns into the usage text and exit code 2; a repeated option
// overwrites the earlier one.
std::optional<TOptions> ParseOptions(int argc, char** argv)
{
    TOptions options;
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        // For example, "helpdesk --timeout" alone fails here because index 1 has no following
        // argument.
        if (index + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++index];
        if (option == "--gateway") {
            if (!SplitAddressPort(value, options.Settings.Address, options.Settings.Port))
                return std::nullopt;
        } else if (option == "--ca") {
            options.Settings.CaFile = value;
        } else if (option == "--tls-name") {
            options.Settings.TlsHostName = value;
        } else if (option == "--timeout") {
            const auto milliseconds = TryStrToInt(value);
            // Zero is accepted as a timeout; negative or non-numeric values are not.
            if (!milliseconds || *milliseconds < 0)
                return std::nullopt;
            options.Settings.Timeout = std::chrono::milliseconds(*milliseconds);
        } else if (option == "--script") {
            options.Script = value;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

int RunInteractive(hvlhd::THelpdeskPeer& peer)
{
    std::atomic<bool> done{false};
    // The printer shares peer with the input loop; peer.Events() is thread-safe, so both can use
    // it concurrently.
    std::jthread printer([&] {
        while (!done) {
            for (const auto& event : peer.Events().TakeNew())
                std::cout << "[" << event.Channel << "] " << hvlhd::PrintableText(event.Text) << std::endl;
            // The predicate never matches, so this consumes nothing and sleeps the full 200 ms
            // even when events arrive; they are printed on the next TakeNew, and done is rechecked
            // at least every 200 ms.
            peer.Events().WaitFor([](const hvlhd::THelpdeskEvent&) { return false; }, std::chrono::milliseconds(200));
        }
    });
    hvlhd::THelpdeskScript commands(peer, std::cout);
    // Input ends at end of file or once a command asks to quit; errors from a line are printed and
    // reading continues.
    for (std::string line; !commands.QuitRequested() && std::getline(std::cin, line);) {
        try {
            if (!line.empty() && line.front() == '/')
                commands.RunLine(line.substr(1));
            else if (!line.empty())
                peer.SendChatLine(line);
        } catch (const std::exception& error) {
            std::cout << "error: " << error.what() << std::endl;
        }
    }
    // The printer leaves its loop within one 200 ms wait, and the jthread destructor joins it on
    // return.
    done = true;
    return 0;
}

// A failed Connect exits with 1 and an unreadable script file with 2; otherwise the interactive
// loop or RunScript decides the code. The peer is local, so it disconnects before main finalizes
// the libraries.
int Run(const TOptions& options)
{
    hvlhd::THelpdeskPeer peer(options.Settings);
    try {
        peer.Connect();
    } catch (const hvlhd::EHelpdeskError& error) {
        std::cerr << "helpdesk: " << error.what() << '\n';
        return 1;
    }
    if (!options.Script)
        return RunInteractive(peer);
    if (*options.Script == "-")
        return hvlhd::RunScript(peer, std::cin, std::cout);
    std::ifstream script(*options.Script);
    if (!script) {
        std::cerr << "helpdesk: cannot read " << *options.Script << '\n';
        return 2;
    }
    return hvlhd::RunScript(peer, script, std::cout);
}

} // namespace

int main(int argc, char** argv)
{
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    hvlLogUtils::Initialize();
    hvlConnections::Initialize();
    // Stays 1 when Run throws, so an unexpected error still finalizes and exits with 1.
    int result = 1;
    try {
        result = Run(*options);
    } catch (const std::exception& error) {
        std::cerr << "helpdesk: " << error.what() << '\n';
        LogMessage(std::string("Unexpected error: ") + error.what(), 3);
    }
    hvlConnections::Finalize();
    hvlLogUtils::Finalize();
    return result;
}
