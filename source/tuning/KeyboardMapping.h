#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo
{

// Which scale degree each MIDI key plays and where the scale is anchored,
// as a Scala keyboard mapping (.kbm) gives it.
struct KeyboardMapping
{
    static constexpr int kUnmapped = -1;
    // What parseKeyboardMapping accepts: pattern entries, and the largest
    // degree an entry or the formal octave may name.
    static constexpr int kMaxPatternSize = 4096;
    static constexpr int kMaxDegree = 100000;

    // Keys repeat the pattern of `degrees` (kUnmapped: the key is silent)
    // from the middle note up and down, each repeat `formalOctaveDegree`
    // degrees further; an empty pattern plays degree (key - middle).
    std::vector<int> degrees;
    int firstKey = 0; // keys outside first..last keep equal temperament
    int lastKey = 127;
    int middleKey = 60; // plays degree 0, the scale's 1/1
    int referenceKey = 69;
    double referenceHz = 440.0;
    int formalOctaveDegree = 0; // 0: the scale's period

    // The degree key plays, or nothing for an unmapped key.
    std::optional<long long> degreeOfKey (int key, int scaleSize) const;

    // Every key in order from the middle note, the reference A at 440 Hz.
    static KeyboardMapping standard() { return {}; }
};

struct KeyboardMappingParse
{
    std::optional<KeyboardMapping> mapping;
    std::string error;
};

// Reads a .kbm file's text: comment lines start with '!', then the pattern
// size, first and last key retuned, middle key, reference key, reference
// frequency, formal octave degree, and one degree (or "x") per pattern
// entry; trailing entries left out are unmapped.
KeyboardMappingParse parseKeyboardMapping (std::string_view text);

} // namespace kelvo
