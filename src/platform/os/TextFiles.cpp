/*
 * Reads and writes whole files through raw POSIX descriptors. ReadIfExists opens the file, checks
 * that it is regular and reads 64 KiB chunks until end of file under a size cap; WriteAtomically
 * writes to a mkostemp sibling, flushes, closes and renames it over the target. Two RAII holders,
 * one for the descriptor and one for the temporary file's name, undo partial work when a step
 * throws. Each failure becomes a std::runtime_error carrying the action, the path and the strerror
 * text.
 */
#include "TextFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void ThrowFileError(std::string_view what, const std::filesystem::path& fileName, int error)
{
    throw std::runtime_error(std::string(what) + " " + fileName.string() + ": " + std::strerror(error));
}

// Closes the descriptor it owns.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : FFd(fd) {}
    ~TFileDescriptor() { Close(); }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const { return FFd; }
    int Close()
    {
        // After the first call the descriptor is -1, so the destructor does nothing after an
        // explicit Close and no descriptor is closed twice.
        const int result = FFd >= 0 ? ::close(FFd) : 0;
        FFd = -1;
        return result;
    }

private:
    int FFd;
};

// Removes the temporary file unless the rename has consumed it.
class TTemporaryFileGuard {
public:
    explicit TTemporaryFileGuard(std::string name) : FName(std::move(name)) {}
    ~TTemporaryFileGuard()
    {
        if (!FName.empty())
            ::unlink(FName.c_str());
    }
    TTemporaryFileGuard(const TTemporaryFileGuard&) = delete;
    TTemporaryFileGuard& operator=(const TTemporaryFileGuard&) = delete;

    // Called once the rename has succeeded; the temporary name no longer exists then and must not
    // be unlinked.
    void Release() { FName.clear(); }

private:
    std::string FName;
};

void WriteAll(int fd, std::string_view content, const std::filesystem::path& fileName)
{
    // write may store fewer bytes than asked, so the loop moves past what was written and retries;
    // EINTR retries the same chunk.
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError("Cannot write", fileName, errno);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

namespace TextFiles {

std::optional<std::string> ReadIfExists(const std::filesystem::path& fileName, std::size_t maxSize)
{
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer, and the S_ISREG check below then
    // rejects it; O_NOCTTY keeps a terminal from becoming the controlling terminal.
    TFileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0) {
        // Only a missing file counts as absent; denied permission, a non-directory in the path and
        // other errors throw.
        if (errno == ENOENT)
            return std::nullopt;
        ThrowFileError("Cannot open", fileName, errno);
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        ThrowFileError("Cannot examine", fileName, errno);
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error("Not a regular file: " + fileName.string());

    std::string content;
    std::vector<char> buffer(64 * 1024);
    // Reads until end of file instead of trusting st_size, so a file that grows while being read
    // is still capped.
    for (;;) {
        const ssize_t count = ::read(file.Get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError("Cannot read", fileName, errno);
        }
        if (count == 0)
            break;
        content.append(buffer.data(), static_cast<std::size_t>(count));
        // Checked after each chunk: a file of exactly maxSize bytes passes, and at most one chunk
        // past the limit is held before the throw.
        if (content.size() > maxSize)
            throw std::runtime_error("File too large: " + fileName.string());
    }
    return content;
}

void WriteAtomically(const std::filesystem::path& fileName, std::string_view content)
{
    std::error_code error;
    const std::filesystem::path folder = fileName.parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    if (error)
        ThrowFileError("Cannot create the folder of", fileName, error.value());

    // mkostemp replaces the six X's in place with a unique suffix, creating the file beside the
    // target so the rename stays on one file system.
    std::string temporaryName = fileName.string() + ".XXXXXX";
    TFileDescriptor file(::mkostemp(temporaryName.data(), O_CLOEXEC));
    if (file.Get() < 0)
        ThrowFileError("Cannot create a temporary file for", fileName, errno);
    TTemporaryFileGuard temporaryFile(temporaryName);

    WriteAll(file.Get(), content, fileName);
    // Flushed before the rename so that after a crash the target never names data that missed the
    // disk; close is checked too, since some write errors appear only there.
    if (::fsync(file.Get()) != 0)
        ThrowFileError("Cannot flush", fileName, errno);
    if (file.Close() != 0)
        ThrowFileError("Cannot close", fileName, errno);
    if (::rename(temporaryName.c_str(), fileName.c_str()) != 0)
        ThrowFileError("Cannot replace", fileName, errno);
    temporaryFile.Release();
}

} // namespace TextFiles
