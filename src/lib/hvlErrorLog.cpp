/*
 * Builds the text of an unexpected-error report: the message shown to the user, and the blocks of
 * the error log (exception, stack, system, modules, focused controls). Each block is a vector of
 * lines closed by Separator, so callers can join them with JoinLines into CR LF text. CaptureError
 * must run first, in the thread that caught the error, because it pairs the rethrown exception
 * with hvlThrowTracker's last throw record, whose address and frames ExceptionBlock and StackBlock
 * print. System, module and program facts are read from SystemInfo, MachineInfo and
 * DescribeProgram when a block is built; the display and the focus chain are handed in. ReportText
 * and EmailBody then wrap the joined log with the user's comments.
 */
#include "hvlErrorLog.h"

#include "MachineInfo.h"
#include "SystemInfo.h"
#include "hvlLogUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

namespace hvlErrorLog {
namespace {

constexpr const char* kCrLf = "\r\n";

// Pads to at least eight hex digits, and wider values keep every digit: 0x7f3a12345000 gives
// "7F3A12345000" in upper case. The 32-byte buffer holds any 64-bit value.
std::string Hex(std::uintptr_t value, bool upperCase)
{
    char text[32];
    std::snprintf(text, sizeof text, upperCase ? "%08llX" : "%08llx", static_cast<unsigned long long>(value));
    return text;
}

// Exception and stack lines show addresses in upper-case hex; ModuleBlock uses lower case.
std::string Address(const void* address)
{
    return Hex(reinterpret_cast<std::uintptr_t>(address), true);
}

// Line breaks of any kind become CR LF.
std::string NormalisedLineBreaks(std::string_view text)
{
    std::string result;
    // A CR LF pair counts as one break, so "a\r\nb" and "a\nb" both give "a\r\nb". "a\n\rb" gives
    // two breaks, because the LF comes first.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            result += kCrLf;
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// Returns "Workstation" when DISPLAY or WAYLAND_DISPLAY is set and non-empty, and "Server"
// otherwise; a variable that is set but empty counts as unset.
std::string ProductType()
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland) ? "Workstation" : "Server";
}

} // namespace

std::string Separator()
{
    return std::string(kReportMaxColumns, kReportNewBlockDelimiterChar);
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += kCrLf;
    }
    return text;
}

TCapturedError CaptureError(std::exception_ptr error)
{
    TCapturedError captured;
    // The throw record is read before the rethrow. For an exception not derived from
    // std::exception, its type name is used as the class when the record is valid, and "unknown"
    // is used otherwise.
    captured.throwRecord = hvlThrowTracker::LastThrow();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        captured.className = hvlThrowTracker::Demangle(typeid(exception).name());
        captured.message = exception.what();
    } catch (...) {
        captured.className = captured.throwRecord.valid ? captured.throwRecord.typeName : "unknown";
        captured.message = "Unknown error";
    }
    return captured;
}

std::string ErrorMessageText(std::string_view errorMessage)
{
    // Line breaks are normalised before the full stop is checked. "Disk full" becomes "Disk
    // full.", but "Disk full\n" becomes "Disk full\r\n." and an empty message becomes ".".
    std::string message = NormalisedLineBreaks(errorMessage);
    if (message.empty() || message.back() != '.')
        message += '.';
    return std::string("Ohjelmassa tapahtui odottamaton virhe: ") + kCrLf + message + kCrLf + kCrLf +
           "Voit jatkaa ohjelman käyttöä painamalla \"OK\"-painiketta mutta on kuitenkin suositeltavaa, että "
           "lähetät virheen ohjelmiston valmistajalle painamalla \"Lisätietoja>>\"-painiketta ja sieltä "
           "painamalla \"Lähetä\"-painiketta." +
           kCrLf + "Kommentit kohtaan voit kirjoittaa vapaasti terveisiä valmistajalle, esim. missä tilanteessa virhe ilmeni.";
}

std::vector<std::string> ExceptionBlock(const TCapturedError& error)
{
    std::vector<std::string> lines{
        "Exception class: " + error.className,
        "Exception address: " + Address(error.throwRecord.throwAddress),
    };
    const std::string description = DescribeProgram();
    // Splits DescribeProgram's CR LF-joined text into separate lines; start = end + 2 skips each
    // CR LF. The piece after the last break is always pushed, so a one-line failure message still
    // gives one line.
    std::size_t start = 0;
    for (std::size_t end; (end = description.find(kCrLf, start)) != std::string::npos; start = end + 2)
        lines.push_back(description.substr(start, end - start));
    lines.push_back(description.substr(start));
    lines.push_back(Separator());
    return lines;
}

std::vector<std::string> StackBlock(const hvlThrowTracker::TThrowRecord& record)
{
    // Without a valid record or any frames, the block is empty, with no header and no separator.
    if (!record.valid || record.frames.empty())
        return {};
    std::vector<std::string> lines{"Stack list, generated " + hvlLogUtils::FormatRegionalDateTime(record.time)};
    for (const void* frame : record.frames) {
        const hvlThrowTracker::TFrameDescription described = hvlThrowTracker::DescribeFrame(frame);
        std::string line = "[" + Address(frame) + "]";
        // The function name and the "(file:line)" part are added only when DescribeFrame knows
        // them; otherwise the line is just "[ADDRESS]".
        if (!described.function.empty())
            line += " " + described.function;
        if (!described.sourceFile.empty())
            line += " (" + described.sourceFile + ":" + std::to_string(described.sourceLine) + ")";
        lines.push_back(std::move(line));
    }
    lines.push_back(Separator());
    return lines;
}

std::vector<std::string> SystemBlock(const std::optional<TDisplay>& display)
{
    std::vector<std::string> lines;
    const std::string release = SystemInfo::KernelRelease();
    const MachineInfo::TKernelVersion kernel = MachineInfo::ParseKernelRelease(release);
    char text[512];
    // The patch number is printed in hex as "Build", so a patch of 26 shows as "1a". A line longer
    // than the 512-byte buffer is cut short by snprintf.
    std::snprintf(text, sizeof text, "System   : %s %s, Version: %d.%d, Build: %x, \"%s\"",
                  SystemInfo::OsPrettyName().c_str(), ProductType().c_str(), kernel.major, kernel.minor,
                  static_cast<unsigned>(kernel.patch), release.c_str());
    lines.emplace_back(text);
    // The processor and memory lines appear only when MachineInfo returns values, and the display
    // line only when a display was handed in.
    if (const auto processor = MachineInfo::Processor()) {
        std::snprintf(text, sizeof text, "Processor: %s, %s, %d MHz %s%s", processor->vendor.c_str(),
                      processor->modelName.c_str(), processor->megahertz, processor->mmx ? "MMX" : "",
                      processor->fdivBug ? " [FDIV Bug]" : "");
        lines.emplace_back(text);
    }
    if (const auto memory = MachineInfo::Memory()) {
        // Total memory is shown in MB (divided by 1048576); used and free memory are shown in KB
        // (divided by 1024).
        std::snprintf(text, sizeof text,
                      "Total physical memory: %llu MB, used memory: %llu KB, free physical memory %llu KB",
                      static_cast<unsigned long long>(memory->totalPhysicalBytes / 1048576),
                      static_cast<unsigned long long>(memory->usedBytes / 1024),
                      static_cast<unsigned long long>(memory->availablePhysicalBytes / 1024));
        lines.emplace_back(text);
    }
    if (display) {
        std::snprintf(text, sizeof text, "Display  : %dx%d pixels, %d bpp", display->width, display->height,
                      display->bitsPerPixel);
        lines.emplace_back(text);
    }
    lines.push_back(Separator());
    return lines;
}

std::string ModuleVersionText(const std::string& path, bool mainProgram)
{
    // The main program shows its built-in file version twice. Other modules take their version
    // from the file name, after canonical has resolved links; if canonical fails, the path as
    // given is used.
    if (mainProgram)
        return std::string(HVL_FILE_VERSION) + " - " + HVL_FILE_VERSION;
    std::error_code ignored;
    const std::filesystem::path real = std::filesystem::canonical(path, ignored);
    const auto version =
        MachineInfo::VersionFromFileName((real.empty() ? std::filesystem::path(path) : real).filename().string());
    if (!version)
        return "(no version info)";
    // Four numbers, as a file version has them.
    std::string fourPart = *version;
    for (auto dots = std::count(fourPart.begin(), fourPart.end(), '.'); dots < 3; ++dots)
        fourPart += ".0";
    return fourPart + " - " + *version;
}

std::vector<std::string> ModuleBlock()
{
    const auto modules = MachineInfo::LoadedModules();
    if (modules.empty())
        return {};
    std::vector<std::string> lines{"List of loaded modules:"};
    for (const MachineInfo::TModule& module : modules) {
        lines.push_back("[" + Hex(module.loadAddress, false) + "] " + module.path);
        // Each module has two lines. The second line begins with "<preferred> " when the module
        // was not loaded at its preferred address; otherwise it begins with 11 blanks, the width
        // of "<" plus eight hex digits plus "> ", so the versions line up.
        const std::string prefix = module.preferredAddress != module.loadAddress
                                       ? "<" + Hex(module.preferredAddress, false) + "> "
                                       : std::string(11, ' ');
        lines.push_back(prefix + ModuleVersionText(module.path, module.mainProgram));
    }
    lines.push_back(Separator());
    return lines;
}

std::vector<std::string> ControlBlock(const std::vector<TControlInfo>& focusChain)
{
    // An empty chain gives no block at all, not even a header or a separator.
    if (focusChain.empty())
        return {};
    std::vector<std::string> lines{"Active Controls hiearchy:"};
    for (const TControlInfo& control : focusChain)
        lines.push_back(control.className + " \"" + control.name + "\"");
    lines.push_back(Separator());
    return lines;
}

std::string ReportText(std::string_view message, std::string_view comments, std::string_view details)
{
    std::string text(message);
    // Adds a CR LF only when the message lacks one, then adds a blank line. ErrorMessageText never
    // ends in CR LF, so a break is always added to its text. The details are appended without a
    // trailing break.
    if (text.size() < 2 || text.compare(text.size() - 2, 2, kCrLf) != 0)
        text += kCrLf;
    text += kCrLf;
    text += "User comments: ";
    text += kCrLf;
    text += comments;
    text += kCrLf;
    text += kCrLf;
    text += "Details: ";
    text += kCrLf;
    text += details;
    return text;
}

std::string EmailSubject(std::string_view subjectSetting, std::string_view applicationTitle)
{
    if (!subjectSetting.empty())
        return std::string(subjectSetting);
    return std::string(applicationTitle) + " Bugreport";
}

std::string EmailBody(std::string_view subject, std::string_view details, std::string_view comments)
{
    // The body puts the details before the comments, the reverse of ReportText's order.
    return std::string(subject) + kCrLf + kCrLf + std::string(details) + kCrLf + kCrLf + "User comments: " + kCrLf +
           std::string(comments);
}

} // namespace hvlErrorLog
