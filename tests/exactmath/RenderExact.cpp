// Renders every factory preset's fixed performance with the standard
// library's maths (linked against kelvo_core_exact) into one file for
// kelvo_fast_math_check: per preset, 2 x 96000 floats, left then right.

#include "PresetRender.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen (argv[1], "wb");
    if (out == nullptr)
        return 1;
    for (size_t p = 0; p < kelvo::presets().size(); ++p)
    {
        const auto render = kelvo::exactmath::renderPreset (p);
        std::fwrite (render.left.data(), sizeof (float), render.left.size(), out);
        std::fwrite (render.right.data(), sizeof (float), render.right.size(), out);
    }
    return std::fclose (out) == 0 ? 0 : 1;
}
