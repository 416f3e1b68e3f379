#include "files/RegularFile.h"
#include "files/PrintableText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kelvo::files::readRegularFile;

namespace
{
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "kelvo-files-XXXXXX").string();
        path = ::mkdtemp (pattern.data());
    }
    ~ScratchFolder() { fs::remove_all (path); }

    std::string file (const std::string& name, const std::string& bytes) const
    {
        const auto full = (path / name).string();
        std::ofstream (full, std::ios::binary) << bytes;
        return full;
    }

    fs::path path;
};
} // namespace

TEST (RegularFile, ReadsARegularFileWhole)
{
    const ScratchFolder folder;
    const auto read = readRegularFile (folder.file ("a.scl", std::string ("one\0two", 7)), 100);
    ASSERT_TRUE (read.ok()) << read.error;
    EXPECT_EQ (read.bytes, std::string ("one\0two", 7));

    const auto exact = readRegularFile (folder.file ("b.scl", std::string (100, 'x')), 100);
    EXPECT_TRUE (exact.ok());
    EXPECT_EQ (exact.bytes.size(), 100u);
}

// Each refusal says what stood there, and none of them blocks or reads
// without end.
TEST (RegularFile, RefusesWhatIsNotAFileWithoutBlocking)
{
    const ScratchFolder folder;
    const auto fifo = (folder.path / "pipe").string();
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    const auto socketPath = (folder.path / "sock").string();
    const int sock = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy (address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ (::bind (sock, (const sockaddr*) &address, sizeof address), 0);
    const auto zeroLink = (folder.path / "zero.scl").string();
    fs::create_symlink ("/dev/zero", zeroLink);
    const auto dangling = (folder.path / "dangling.scl").string();
    fs::create_symlink (folder.path / "nowhere", dangling);

    const struct
    {
        const char* name;
        std::string path;
        const char* expected;
    } cases[] = {
        { "FIFO", fifo, "a FIFO (named pipe), not a file" },
        { "socket", socketPath, "a socket, not a file" },
        { "link to /dev/zero", zeroLink, "a device, not a file" },
        { "folder", folder.path.string(), "a folder, not a file" },
        { "missing", (folder.path / "none.scl").string(), "the file does not exist" },
        { "dangling link", dangling, "the file does not exist" },
        { "too large", folder.file ("big.scl", std::string (101, 'x')), "the file is too large (101 bytes; at most 100 bytes)" },
    };
    for (const auto& c : cases)
    {
        const auto read = readRegularFile (c.path, 100);
        EXPECT_EQ (read.error, c.expected) << c.name;
        EXPECT_TRUE (read.bytes.empty()) << c.name;
    }
    ::close (sock);
}

TEST (RegularFile, UnreadableFileSaysPermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    const ScratchFolder folder;
    const auto path = folder.file ("locked.scl", "x");
    ::chmod (path.c_str(), 0);
    EXPECT_EQ (readRegularFile (path, 100).error, "the file cannot be read (permission denied)");
}

TEST (PrintableText, EscapesControlsAndBrokenBytesKeepsLetters)
{
    const struct
    {
        std::string text, expected;
    } cases[] = {
        { "Acid Bass", "Acid Bass" },
        { "line\r\nnext\tcol", "line\\r\\nnext\\tcol" },
        { "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m" },
        { std::string ("nul\0here", 8), "nul\\x00here" },
        { "del\x7f", "del\\x7f" },
        { "Ночь 夜 Café 🎹", "Ночь 夜 Café 🎹" },
        { "latin1 caf\xe9", "latin1 caf\\xe9" },
        { "c1 \xc2\x9b", "c1 \\xc2\\x9b" },
        { "cut \xe2\x82", "cut \\xe2\\x82" },
        { "overlong \xc0\xaf", "overlong \\xc0\\xaf" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kelvo::files::printable (c.text), c.expected);
}
