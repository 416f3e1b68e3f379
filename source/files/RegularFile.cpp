#include "RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo::files
{
namespace
{
std::string describeType (mode_t mode)
{
    if (S_ISREG (mode))
        return {};
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISFIFO (mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a regular file";
}

std::string notAFile (mode_t mode)
{
    const auto what = describeType (mode);
    return what == "not a regular file" ? what : what + ", not a file";
}

std::string reasonFor (int error)
{
    switch (error)
    {
        case ENOENT:
        case ENOTDIR: return "the file does not exist";
        case EACCES:
        case EPERM: return "the file cannot be read (permission denied)";
        case ELOOP: return "the file cannot be read (too many symbolic links)";
        case ENAMETOOLONG: return "the file name is too long";
        default: return std::string ("the file cannot be read (") + std::strerror (error) + ")";
    }
}

class Descriptor
{
public:
    explicit Descriptor (int fd)
        : fd (fd)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    const int fd;
};

std::string tooLarge (std::uint64_t size, std::size_t maxBytes)
{
    return "the file is too large (" + describeSize (size) + "; at most " + describeSize (maxBytes) + ")";
}
} // namespace

FileBytes readRegularFile (const std::string& path, std::size_t maxBytes)
{
    FileBytes result;
    struct stat info
    {
    };
    if (::stat (path.c_str(), &info) != 0)
    {
        result.error = reasonFor (errno);
        return result;
    }
    if (! S_ISREG (info.st_mode))
    {
        result.error = notAFile (info.st_mode);
        return result;
    }

    int fd = -1;
    do
        fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        result.error = reasonFor (errno);
        return result;
    }
    const Descriptor file (fd);

    if (::fstat (file.fd, &info) != 0)
    {
        result.error = reasonFor (errno);
        return result;
    }
    if (! S_ISREG (info.st_mode))
    {
        result.error = notAFile (info.st_mode);
        return result;
    }
    if ((std::uint64_t) info.st_size > maxBytes)
    {
        result.error = tooLarge ((std::uint64_t) info.st_size, maxBytes);
        return result;
    }

    // The size may change while reading; one byte past the cap tells.
    result.bytes.resize (maxBytes + 1);
    std::size_t filled = 0;
    while (filled < result.bytes.size())
    {
        const auto got = ::read (file.fd, result.bytes.data() + filled, result.bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            result.bytes.clear();
            result.error = reasonFor (errno);
            return result;
        }
        if (got == 0)
            break;
        filled += (std::size_t) got;
    }
    if (filled > maxBytes)
    {
        result.bytes.clear();
        result.error = tooLarge (filled, maxBytes);
        return result;
    }
    result.bytes.resize (filled);
    result.bytes.shrink_to_fit();
    return result;
}

std::string describeNonRegular (const std::string& path)
{
    struct stat info
    {
    };
    if (::stat (path.c_str(), &info) != 0)
        return "missing";
    return describeType (info.st_mode);
}

bool isMissing (const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat (path.c_str(), &info) != 0 && errno == ENOENT;
}

std::string describeSize (std::uint64_t bytes)
{
    char text[32];
    if (bytes < 1000)
        std::snprintf (text, sizeof text, "%llu bytes", (unsigned long long) bytes);
    else if (bytes < 1000 * 1000)
        std::snprintf (text, sizeof text, "%.0f kB", (double) bytes / 1e3);
    else if (bytes < 1000ull * 1000 * 1000)
        std::snprintf (text, sizeof text, "%.1f MB", (double) bytes / 1e6);
    else
        std::snprintf (text, sizeof text, "%.1f GB", (double) bytes / 1e9);
    return text;
}
} // namespace kelvo::files
