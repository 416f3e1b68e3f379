// Writes the factory bank as LV2 presets, from the same table the plug-in
// loads its programs from, so the two cannot drift apart.
//
//   kelvo-lv2-presets manifest <plugin uri>   entries for the bundle's manifest.ttl
//   kelvo-lv2-presets presets <plugin uri>    presets.ttl: every preset whole
//
// A preset keeps the URI the framework gives program n (<uri>:preset<n+1>),
// so sessions that name one keep finding it. Its state holds the program
// number, which is what the framework's LV2 wrapper restores (it calls
// setCurrentProgram), and, for hosts and readers, every parameter's value
// under the parameter's own URI, in the parameter's own unit (a choice as
// its index). Each preset belongs to the bank of its category.

#include "params/ParamTable.h"
#include "presets/Presets.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
std::string quoted (const char* text)
{
    std::string result = "\"";
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c == '"' || *c == '\\')
            result += '\\';
        result += *c;
    }
    return result + "\"";
}

// The shortest text that reads back as the same float.
std::string floatLiteral (float value)
{
    char text[32];
    const auto result = std::to_chars (text, text + sizeof (text), value);
    return "\"" + std::string (text, result.ptr) + "\"^^xsd:float";
}

std::string bankName (const char* category)
{
    std::string name = "bank-";
    for (const char* c = category; *c != '\0'; ++c)
        name += std::isalnum ((unsigned char) *c) ? (char) std::tolower ((unsigned char) *c) : '-';
    return name;
}

void writeManifest (const std::string& plugin)
{
    const auto& bank = kelvo::presets();
    for (size_t i = 0; i < bank.size(); ++i)
        std::printf ("<%s:preset%zu>\n"
                     "\ta pset:Preset ;\n"
                     "\tlv2:appliesTo <%s> ;\n"
                     "\trdfs:label %s ;\n"
                     "\trdfs:seeAlso <presets.ttl> .\n\n",
                     plugin.c_str(), i + 1, plugin.c_str(), quoted (bank[i].name).c_str());
}

void writePresets (const std::string& plugin)
{
    std::printf ("@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                 "@prefix plug:  <%s:> .\n"
                 "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                 "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                 "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                 "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n",
                 plugin.c_str());

    // The key under which the framework's wrapper stores a program number.
    std::printf ("plug:Program\n"
                 "\ta rdf:Property ;\n"
                 "\trdfs:label \"program\" ;\n"
                 "\trdfs:comment \"The number of the factory program a preset loads.\" ;\n"
                 "\trdfs:range xsd:int .\n\n");

    for (auto category = kelvo::presetCategories(); *category != nullptr; ++category)
        std::printf ("plug:%s\n"
                     "\ta pset:Bank ;\n"
                     "\trdfs:label %s .\n\n",
                     bankName (*category).c_str(), quoted (*category).c_str());

    const auto& bank = kelvo::presets();
    const auto* table = kelvo::paramTable();
    for (size_t i = 0; i < bank.size(); ++i)
    {
        std::printf ("plug:preset%zu\n"
                     "\ta pset:Preset ;\n"
                     "\tlv2:appliesTo <%s> ;\n"
                     "\trdfs:label %s ;\n"
                     "\tpset:bank plug:%s ;\n"
                     "\tstate:state [\n"
                     "\t\tplug:Program \"%zu\"^^xsd:int",
                     i + 1, plugin.c_str(), quoted (bank[i].name).c_str(), bankName (bank[i].category).c_str(), i);
        const auto values = kelvo::programValues ((int) i);
        for (int row = 0; row < kelvo::kNumParams; ++row)
            std::printf (" ;\n\t\tplug:%s %s", table[row].id, floatLiteral (values[(size_t) row]).c_str());
        std::printf ("\n\t] .\n\n");
    }
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3 || (std::strcmp (argv[1], "manifest") != 0 && std::strcmp (argv[1], "presets") != 0))
    {
        std::fprintf (stderr, "usage: kelvo-lv2-presets manifest|presets <plugin uri>\n");
        return 2;
    }

    if (std::strcmp (argv[1], "manifest") == 0)
        writeManifest (argv[2]);
    else
        writePresets (argv[2]);
    return std::fflush (stdout) == 0 && ! std::ferror (stdout) ? 0 : 1;
}
