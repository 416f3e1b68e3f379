// Times this tree's engine against another revision's in one process, block
// by block: the two engines render the same performance (ChordRender.h's
// chord, held 7.5 s of 10 s) and take turns on every block, which of them
// goes first alternating, so a busy or drifting machine slows both alike.
// Reports the ratio of their time-stamp counts, the median over the renders
// (a render that something upset does not move it) with the lowest and the
// highest, and how many blocks differ in any sample. Built and run by
// scripts/compare-engine.sh.
//
// Both engines share the caches, so each runs somewhat slower than alone;
// the ratio is the figure to read, not the counts.

#include "dsp/FlushDenormals.h"

#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define COMPARE_SIDE_FUNCTIONS                                                                                                                                 \
    void* makeEngine (int preset, double sampleRate, int blockSize);                                                                                           \
    void freeEngine (void* engine);                                                                                                                            \
    void noteOn (void* engine, int note, float velocity);                                                                                                      \
    void noteOff (void* engine, int note);                                                                                                                     \
    void process (void* engine, float* left, float* right, int numSamples);

namespace then
{
COMPARE_SIDE_FUNCTIONS
}
namespace now
{
COMPARE_SIDE_FUNCTIONS
}

namespace
{
constexpr double kRate = 48000.0;
constexpr int kChord[] = { 60, 64, 67, 70, 72, 76, 79, 83 };
constexpr float kVelocity = 100.0f / 127.0f;

struct Side
{
    void* (*make) (int, double, int);
    void (*free) (void*);
    void (*noteOn) (void*, int, float);
    void (*noteOff) (void*, int);
    void (*process) (void*, float*, float*, int);
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s PRESET BLOCK_SIZE RENDERS\n", argv[0]);
        return 2;
    }
    const int preset = std::atoi (argv[1]), blockSize = std::atoi (argv[2]), renders = std::atoi (argv[3]);
    if (preset < 0 || preset > 23 || blockSize < 1 || blockSize > 8192 || renders < 1)
    {
        std::fprintf (stderr, "compare: preset 0..23, block size 1..8192, renders 1 or more\n");
        return 2;
    }
    const kelvo::FlushDenormals flush;
    const Side sides[2] = { { then::makeEngine, then::freeEngine, then::noteOn, then::noteOff, then::process },
                            { now::makeEngine, now::freeEngine, now::noteOn, now::noteOff, now::process } };
    const int numBlocks = (int) (10.0 * kRate) / blockSize, releaseBlock = (int) (7.5 * kRate) / blockSize;
    std::vector<float> out[2][2];
    for (auto& side : out)
        for (auto& channel : side)
            channel.assign ((size_t) blockSize, 0.0f);
    unsigned long long total[2] = {};
    std::vector<double> ratios;
    long differing = 0;
    for (int render = 0; render < renders; ++render)
    {
        unsigned long long ticks[2] = {};
        void* engines[2] = { sides[0].make (preset, kRate, blockSize), sides[1].make (preset, kRate, blockSize) };
        for (int block = 0; block < numBlocks; ++block)
        {
            for (int turn = 0; turn < 2; ++turn)
            {
                const int s = (block + turn) & 1;
                if (block == 0)
                    for (int note : kChord)
                        sides[s].noteOn (engines[s], note, kVelocity);
                if (block == releaseBlock)
                    for (int note : kChord)
                        sides[s].noteOff (engines[s], note);
                const unsigned long long start = __rdtsc();
                sides[s].process (engines[s], out[s][0].data(), out[s][1].data(), blockSize);
                ticks[s] += __rdtsc() - start;
            }
            const size_t bytes = (size_t) blockSize * sizeof (float);
            differing += std::memcmp (out[0][0].data(), out[1][0].data(), bytes) != 0 || std::memcmp (out[0][1].data(), out[1][1].data(), bytes) != 0;
        }
        for (int s = 0; s < 2; ++s)
        {
            sides[s].free (engines[s]);
            total[s] += ticks[s];
        }
        ratios.push_back ((double) ticks[1] / (double) ticks[0]);
    }
    std::sort (ratios.begin(), ratios.end());
    std::printf ("preset %2d, %4d-sample blocks: now / then %.3f (%.3f to %.3f; %.1f against %.1f M ticks per render), %ld of %d blocks differ\n",
                 preset, blockSize, ratios[ratios.size() / 2], ratios.front(), ratios.back(), (double) total[1] / 1e6 / renders,
                 (double) total[0] / 1e6 / renders, differing, numBlocks * renders);
    return 0;
}
