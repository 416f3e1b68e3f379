#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo
{

// A scale as a Scala (.scl) file gives it: its degrees above the implied
// 1/1, in cents, the last one being the period at which the scale repeats.
struct ScalaScale
{
    // What parseScalaScale accepts. More degrees than any published scale,
    // so a hostile count cannot reserve memory; and about 800 octaves either
    // way: far beyond hearing, yet every sum of degrees and periods stays
    // finite.
    static constexpr int kMaxDegrees = 4096;
    static constexpr double kMaxAbsCents = 1.0e6;

    std::string description;
    std::vector<double> degreeCents; // degrees 1..n; the last is the period

    int size() const { return (int) degreeCents.size(); }
    double periodCents() const { return degreeCents.back(); }

    // Cents above the scale's 1/1 of any degree, negative ones included:
    // whole periods plus a degree within one.
    double centsOfDegree (long long degree) const;

    // Twelve equal steps to the octave: what the instrument plays untuned.
    static ScalaScale twelveToneEqual();
};

struct ScalaScaleParse
{
    std::optional<ScalaScale> scale;
    std::string error; // what is wrong, in plain words, when there is no scale
};

// Reads a .scl file's text: comment lines start with '!', then a
// description line, the number of pitches, and one pitch per line, either
// cents (with a decimal point: "701.955") or a ratio ("3/2", or "2" for
// 2/1); text after a pitch is ignored.
ScalaScaleParse parseScalaScale (std::string_view text);

} // namespace kelvo
