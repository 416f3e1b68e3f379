// kelvo::MidiDecoder, the decoder of MIDI from controllers, hosts and files:
// any bytes, cut into messages of one to four bytes (each message's first
// byte gives its length), leave the zones coherent, the engine's output
// finite and, once every note has had its note-off, no note held.

#include "FuzzCheck.h"
#include "midi/MidiDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
struct Hooks : kelvo::MidiDecoder::Hooks
{
    bool learnedSourceMoved (int source, int) override { return source == kelvo::MidiDecoder::kChannelPressure && bound; }
    void programChanged (int) override {}
    bool bound = false;
};

void checkZones (const kelvo::MpeZoneLayout& zones)
{
    KELVO_FUZZ_CHECK (zones == zones.coherent());
    for (const kelvo::MpeZone* zone : { &zones.lower, &zones.upper })
        KELVO_FUZZ_CHECK (zone->noteBendRange >= 0.0f && zone->noteBendRange <= 96.0f && zone->managerBendRange >= 0.0f && zone->managerBendRange <= 96.0f);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static kelvo::Engine engine;
    static bool prepared = false;
    if (! prepared)
    {
        engine.prepare (48000.0, 64);
        prepared = true;
    }
    engine.allSoundOff();
    engine.setNotesByChannel (false);
    engine.pitchBend = 0.0f;
    Hooks hooks;
    hooks.bound = size > 0 && (data[0] & 1) != 0;
    kelvo::MidiDecoder decoder (engine, hooks);
    engine.expressionRoutes = { { kelvo::dest::cutoff, 1.0f }, { kelvo::dest::vco1Pitch, -1.0f } };

    float left[16], right[16];
    for (size_t at = 0; at < size;)
    {
        const size_t length = std::min<size_t> (1 + data[at] % 4, size - at - 1);
        decoder.decode (data + at + 1, (int) length);
        at += 1 + length;
        checkZones (decoder.zones());
        engine.process (left, right, 16);
        for (int s = 0; s < 16; ++s)
            KELVO_FUZZ_CHECK (std::isfinite (left[s]) && std::isfinite (right[s]));
    }

    const uint8_t pedalUp[] = { 0xb0, 64, 0 };
    decoder.decode (pedalUp, 3);
    for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < 128; ++note)
        {
            const uint8_t noteOff[] = { (uint8_t) (0x80 | channel), (uint8_t) note, 0 };
            decoder.decode (noteOff, 3);
        }
    for (const auto& voice : engine.voices)
        KELVO_FUZZ_CHECK (! voice.gate && ! voice.sustained);
    return 0;
}
