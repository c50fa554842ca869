// gateway CONFIG.ini      run the relay server until SIGINT or SIGTERM
// gateway --hash-password print a password hash for the [operators] section
//                         (the password is read from standard input)
#include "GatewayConfig.h"
#include "GatewayServer.h"
#include "PasswordHash.h"
#include "hvlLogUtils.h"

#include <csignal>
#include <iostream>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: gateway CONFIG.ini\n"
    "       gateway --hash-password   (reads the password from standard input)\n";

// A missing or empty line exits with 2.
int HashPasswordFromInput()
{
    std::string password;
    if (!std::getline(std::cin, password) || password.empty()) {
        std::cerr << "gateway: no password on standard input\n";
        return 2;
    }
    // One trailing carriage return is stripped, so a line ending in CRLF hashes like one ending in
    // LF.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    std::cout << hvlgw::HashPassword(password) << '\n';
    return 0;
}

int WaitForStopSignal()
{
    // sigwait works only because Serve has already blocked these signals for every thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    int received = 0;
    sigwait(&signals, &received);
    LogMessage("Gateway stopping on signal " + std::to_string(received), 3);
    return 0;
}

int Serve(const std::string& configFile)
{
    // Blocked before any thread starts, so only sigwait takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // If the signals were not blocked, their default action would end the process before Stop ran.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    hvlgw::TGatewayConfig config;
    try {
        // A configuration error exits with 2; a failure to start listening exits with 1.
        config = hvlgw::LoadGatewayConfig(configFile);
    } catch (const hvlgw::EGatewayConfigError& error) {
        std::cerr << "gateway: " << configFile << ": " << error.what() << '\n';
        LogMessage(std::string("Configuration error: ") + error.what(), 3);
        return 2;
    }
    hvlgw::TGatewayServer server(config);
    try {
        server.Start();
    } catch (const std::exception& error) {
        std::cerr << "gateway: cannot listen on " << config.ListenAddress << ":" << config.ListenPort << ": "
                  << error.what() << '\n';
        LogMessage(std::string("Cannot start: ") + error.what(), 3);
        return 1;
    }
    // The port printed is the one the server reports, which need not be the configured one.
    std::cout << "gateway: listening on " << config.ListenAddress << ":" << server.Port() << std::endl;
    const int result = WaitForStopSignal();
    // Stop runs only after a stop signal, and the process then exits with 0.
    server.Stop();
    return result;
}

int Main(const std::string& argument)
{
    // Without an argument the usage is printed and the exit code is 2; with "--help" it is printed
    // and the exit code is 0.
    if (argument.empty() || argument == "--help") {
        std::cerr << kUsage;
        return argument.empty() ? 2 : 0;
    }
    if (argument == "--hash-password")
        return HashPasswordFromInput();
    return Serve(argument);
}

} // namespace

int main(int argc, char** argv)
{
    hvlLogUtils::Initialize();
    int result = 1;
    try {
        // Any argument count other than exactly one is treated as no argument.
        result = Main(argc == 2 ? argv[1] : "");
    } catch (const std::exception& error) {
        std::cerr << "gateway: " << error.what() << '\n';
        LogMessage(std::string("Unexpected error: ") + error.what(), 3);
    }
    // Finalize runs whether Main returned or threw a std::exception; after an exception the result
    // stays 1.
    hvlLogUtils::Finalize();
    return result;
}
