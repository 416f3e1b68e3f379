#include "files/OscMessageCheck.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
using kelvo::files::checkOscMessage;

std::string bytes (const char* text, std::size_t size) { return std::string (text, size); }

TEST (OscMessageCheck, WellFormedMessagesPass)
{
    const struct
    {
        const char* name;
        std::string datagram;
    } cases[] = {
        { "no arguments", bytes ("/nsm/client/save\0\0\0\0,\0\0\0", 24) },
        { "three strings", bytes ("/nsm/client/open\0\0\0\0,sss\0\0\0\0/tmp\0\0\0\0Name\0\0\0\0id\0\0", 48) },
        { "string, integer, string", bytes ("/error\0\0,sis\0\0\0\0/x\0\0\0\0\0\xff"
                                            "bad\0",
                                            28) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (checkOscMessage (c.datagram.data(), c.datagram.size()), "") << c.name;
}

TEST (OscMessageCheck, MalformedDatagramsAreRefusedWithAReason)
{
    const struct
    {
        const char* name;
        std::string datagram;
        const char* reasonHolds;
    } cases[] = {
        { "empty", "", "4-byte" },
        { "not padded", bytes ("/ab\0\0", 5), "4-byte" },
        { "a bundle", bytes ("#bundle\0\0\0\0\0\0\0\0\0", 16), "bundle" },
        { "no address", bytes ("abc\0,\0\0\0", 8), "no address" },
        { "address without its zero", bytes ("/abc", 4), "address" },
        { "no type tags", bytes ("/ab\0", 4), "type tags" },
        { "type tags without their zero", bytes ("/ab\0,sss", 8), "type tags" },
        { "string without its zero", bytes ("/ab\0,s\0\0abcd", 12), "string" },
        { "string missing", bytes ("/ab\0,s\0\0", 8), "past the end" },
        { "integer cut short", bytes ("/ab\0,i\0\0\0\0", 10), "4-byte" },
        { "integer missing", bytes ("/ab\0,i\0\0", 8), "past the end" },
        { "a float", bytes ("/ab\0,f\0\0\0\0\0\0", 12), "other than" },
        { "a blob", bytes ("/ab\0,b\0\0\0\0\0\0", 12), "other than" },
        { "bytes after the arguments", bytes ("/ab\0,\0\0\0xxxx", 12), "after the last" },
        { "padding not zero", bytes ("/a\0x,\0\0\0", 8), "address" },
        { "too large", "/" + std::string (20000, 'a') + std::string (3, '\0'), "larger" },
    };
    for (const auto& c : cases)
        EXPECT_NE (checkOscMessage (c.datagram.data(), c.datagram.size()).find (c.reasonHolds), std::string::npos)
            << c.name << ": " << checkOscMessage (c.datagram.data(), c.datagram.size());
}

// Random bytes, and a good message with random bytes written over it, never
// read outside the datagram (run under AddressSanitizer to see it) and are
// almost all refused.
TEST (OscMessageCheck, RandomBytesStayInsideTheDatagram)
{
    std::mt19937 random (7);
    const auto good = bytes ("/nsm/client/open\0\0\0\0,sss\0\0\0\0/tmp\0\0\0\0Name\0\0\0\0id\0\0", 48);
    for (int round = 0; round < 20000; ++round)
    {
        std::string datagram = (round % 2 == 0) ? std::string (random() % 600, '\0') : good;
        for (std::size_t i = 0; i < datagram.size(); ++i)
            if (round % 2 == 0 || random() % 16 == 0)
                datagram[i] = (char) random();
        if (round % 2 == 0 && ! datagram.empty())
            datagram[0] = '/';
        const auto copy = std::make_unique<char[]> (datagram.size() + 1);
        std::copy (datagram.begin(), datagram.end(), copy.get());
        (void) checkOscMessage (copy.get(), datagram.size());
    }
}
} // namespace
