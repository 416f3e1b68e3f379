// The cost of per-note expression beside enginePreset's: "Init" and the
// same chord, each of its eight notes on its own MPE member channel, every
// note moving its bend, pressure and slide every millisecond (three
// messages per note, each cutting the block as the processor cuts it),
// routed as switching MPE on routes them (ExpressionSettings::defaultRoutes:
// PRESSURE to the VCA, SLIDE to the cutoff), or both routes OFF
// (only the bends heard). Arguments: program number, block size, routed
// (1) or not (0); compare cpu_per_audio_s with enginePreset's.
//
//   ./build/benchmarks/kelvo_engine_bench --benchmark_filter='enginePreset(Mpe)?/0/'

#include "../ChordRender.h"
#include "midi/MidiDecoder.h"

#include <cmath>

namespace
{
using namespace kelvo;

struct NoHooks : MidiDecoder::Hooks
{
    bool learnedSourceMoved (int, int) override { return false; }
    void programChanged (int) override {}
};

constexpr int kSamplesPerMove = 48; // 1 ms at 48 kHz

// Every note's three messages at one moment; each note's values run on
// their own slow curve.
void moveEveryNote (MidiDecoder& decoder, int moment)
{
    for (int n = 0; n < (int) std::size (bench::kChord); ++n)
    {
        const double phase = 0.002 * moment + 0.125 * n;
        const int bend = 8192 + (int) (4000.0 * std::sin (6.283185307 * phase));
        const int level = 64 + (int) (60.0 * std::sin (6.283185307 * 0.7 * phase));
        const uint8_t channel = (uint8_t) (1 + n);
        const int sizes[3] = { 3, 2, 3 };
        const uint8_t messages[3][3] = { { (uint8_t) (0xe0 | channel), (uint8_t) (bend & 127), (uint8_t) (bend >> 7) },
                                         { (uint8_t) (0xd0 | channel), (uint8_t) level, 0 },
                                         { (uint8_t) (0xb0 | channel), 74, (uint8_t) (127 - level) } };
        for (int m = 0; m < 3; ++m)
            decoder.decode (messages[m], sizes[m]);
    }
}

double timeExpressiveRender (int preset, int blockSize, bool routed, std::vector<float>& left, std::vector<float>& right)
{
    const FlushDenormals flush;
    Engine engine;
    bench::applyPreset (engine, preset);
    engine.prepare (bench::kRate, blockSize);
    NoHooks hooks;
    MidiDecoder decoder (engine, hooks);
    ExpressionSettings settings;
    settings.zones = ExpressionSettings::defaultZones();
    if (routed)
        settings.routes = ExpressionSettings::defaultRoutes();
    decoder.apply (settings);

    const int numBlocks = bench::numBlocksFor (blockSize);
    const int releaseBlock = bench::releaseBlockFor (blockSize);
    const double before = bench::threadCpuSeconds();
    for (int block = 0; block < numBlocks; ++block)
    {
        const int blockStart = block * blockSize;
        if (block == 0)
            for (int n = 0; n < (int) std::size (bench::kChord); ++n)
            {
                const uint8_t noteOn[] = { (uint8_t) (0x91 + n), (uint8_t) bench::kChord[n], 100 };
                decoder.decode (noteOn, 3);
            }
        if (block == releaseBlock)
            for (int n = 0; n < (int) std::size (bench::kChord); ++n)
            {
                const uint8_t noteOff[] = { (uint8_t) (0x81 + n), (uint8_t) bench::kChord[n], 0 };
                decoder.decode (noteOff, 3);
            }
        // Render up to each millisecond's moves inside the block, as the
        // processor renders up to each event.
        int rendered = 0;
        for (int at = (kSamplesPerMove - blockStart % kSamplesPerMove) % kSamplesPerMove; at < blockSize; at += kSamplesPerMove)
        {
            if (at > rendered)
            {
                engine.process (left.data() + rendered, right.data() + rendered, at - rendered);
                rendered = at;
            }
            moveEveryNote (decoder, (blockStart + at) / kSamplesPerMove);
        }
        if (rendered < blockSize)
            engine.process (left.data() + rendered, right.data() + rendered, blockSize - rendered);
    }
    const double seconds = bench::threadCpuSeconds() - before;
    benchmark::DoNotOptimize (left[0]);
    return seconds;
}

void enginePresetMpe (benchmark::State& state)
{
    bench::renderCost (state, [] (benchmark::State& s, int blockSize, std::vector<float>& left, std::vector<float>& right)
                       { return timeExpressiveRender ((int) s.range (0), blockSize, s.range (2) != 0, left, right); });
}
} // namespace

BENCHMARK (enginePresetMpe)->Args ({ 0, 256, 1 })->Args ({ 0, 32, 1 })->Args ({ 0, 256, 0 })->Unit (benchmark::kMillisecond)->MinTime (0.5);
