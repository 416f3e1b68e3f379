#pragma once

#include "../dsp/FastMath.h"
#include "../dsp/SimdWidth.h"
#include "../effects/AnalogEcho.h"
#include "../effects/Reverb.h"
#include "../params/ParamTable.h"
#include "../tuning/NotePitches.h"
#include "Envelope.h"
#include "ExpressionRoutes.h"
#include "Filter.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace kelvo
{

struct VoiceBlockSettings;

// The whole sound generator: eight voices, note bookkeeping, per-sample
// smoothers, the voice render loop, the echo and reverb, and the output
// stage. Plain C++: the processor copies parameter values into `params`,
// calls the note operations at each MIDI event's position and `process`
// for the stretches between them. Everything runs on the audio thread;
// only `prepare` allocates.
class Engine
{
public:
    static constexpr int kNumVoices = 8;
    static constexpr int kNumChannels = 16; // MIDI channels

    using Envelope = kelvo::Envelope;

    struct Voice
    {
        bool active = false;
        bool gate = false;
        bool sustained = false; // released while the pedal was down
        int32_t note = -1;
        float velocity = 1.0f;
        float currentPitch = 60.0f; // semitones, MIDI scale, gliding
        float targetPitch = 60.0f;
        float perNoteRandom = 0.0f; // -1..1, drawn at note-on
        float vco1Phase = 0.0f;     // cycles
        float vco2Phase = 0.0f;
        float lfo1Phase = 0.0f;
        float lfo2Phase = 0.0f;
        float sampleHold = 0.0f;
        float vco1Out = 0.0f;
        float vco2Out = 0.0f;
        float mod[kNumPatchPoints] = {}; // destination sums of the previous sample
        uint64_t serial = 0;             // note-on count at this voice's last note-on
        // The note's own expression: the MIDI channel it was played on
        // (0..15), and its bend (semitones), PRESSURE (0..1) and SLIDE
        // (-1..+1), each following its target through the bend's smoother.
        int32_t channel = 0;
        float noteBend = 0.0f;
        float noteBendTarget = 0.0f;
        float pressure = 0.0f;
        float pressureTarget = 0.0f;
        float slide = 0.0f;
        float slideTarget = 0.0f;
        Envelope env1;
        Envelope env2;
        float svf1[2] = {}; // ic1 (band), ic2 (low)
        float svf2[2] = {};
        uint32_t rng = 0x9E3779B9u;
        // The last inputs of the per-sample exponentials and tangent and
        // their results: a steady pitch or cutoff reuses them, which gives
        // exactly what computing them again would. NaN never matches.
        float cachedPitch1 = std::numeric_limits<float>::quiet_NaN();
        float cachedInc1 = 0.0f;
        float cachedPitch2 = std::numeric_limits<float>::quiet_NaN();
        float cachedInc2 = 0.0f;
        float cachedLogCutoff = std::numeric_limits<float>::quiet_NaN();
        float cachedResonance = std::numeric_limits<float>::quiet_NaN();
        vcf::Coefficients filterCoefficients{};

        void clearFilter()
        {
            std::fill (std::begin (svf1), std::end (svf1), 0.0f);
            std::fill (std::begin (svf2), std::end (svf2), 0.0f);
        }

        // After the sample in which ENV 1 (and in DRONE the key and pedal)
        // let the voice go: it stops, and the next note starts from a
        // silent ENV 2, no cable sums and a filter at rest.
        void end()
        {
            active = false;
            env2.silence();
            std::fill (std::begin (mod), std::end (mod), 0.0f);
            clearFilter();
        }
    };

    Engine();

    void prepare (double newSampleRate, int maxBlockSize);
    void process (float* left, float* right, int numSamples);

    void noteOn (int note, float velocity) { noteOn (0, note, velocity); }
    void noteOff (int note) { noteOff (0, note); }
    // A note on a MIDI channel (0..15). The channel counts only while notes
    // belong to their channels; otherwise a note-off releases its note
    // whatever the channel.
    void noteOn (int channel, int note, float velocity);
    void noteOff (int channel, int note);

    // Per-note expression (MPE): while on, a note is its (channel, note)
    // pair, and each channel's bend, pressure and slide reach only the notes
    // held on it. Off, every voice shares one set of values, and the bend is
    // the global pitchBend as ever. A change releases every note and sets
    // every channel's values back to rest.
    void setNotesByChannel (bool on);
    bool notesByChannel() const noexcept { return byChannel; }
    // Releases every note and sets every channel's values back to rest.
    void resetExpression();
    // A channel's values, which its held notes follow and its next note
    // starts with: bend in semitones (-96..96), pressure 0..1, slide -1..+1.
    void setChannelBend (int channel, float semitones);
    void setChannelPressure (int channel, float pressure);
    void setChannelSlide (int channel, float slide);
    // Polyphonic key pressure: the voices holding that key, and only them.
    void setKeyPressure (int channel, int note, float pressure);
    void setSustainPedal (bool down);
    void allNotesOff();
    void allSoundOff();

    // Fields, in the order the processor and the tests rely on.
    float params[kNumParams] = {};
    Voice voices[kNumVoices];
    std::vector<int> heldNotes; // MONO note stack, oldest first
    int32_t lastNote = -1;
    uint64_t noteSerial = 0;
    bool sustainPedal = false;
    bool snapSmoothers = true;
    bool monoMode = false; // changes only at a note-on
    float sampleRate = 48000.0f;
    float smoothCoef = 0.01f;
    float bpm = 120.0f;
    float pitchBend = 0.0f;          // -1 .. +8191/8192
    float modWheel = 0.0f;           // 0..1
    float smoothedLogCutoff = 10.0f; // log2 Hz
    float smoothedGain = 0.0f;
    float smoothedBend = 0.0f; // semitones
    float outputPeak = 0.0f;
    ashgrove::echo::Engine echo;
    ashgrove::reverb::Engine reverb;
    // How many voices (and output samples) the loops take side by side:
    // eight where the processor has AVX2, four elsewhere on x86-64, or one
    // voice at a time (voicelanes::renderOneByOne), the readable reference
    // every width matches bit for bit. Tests and benchmarks set any width; one
    // that does not run here falls back to the next narrower.
    simd::Width simdWidth = simd::fastestWidth();
    // Each key's pitch and whether it sounds: a note takes its pitch from
    // here at note-on (glide, key tracking and the KEY source follow it).
    NotePitches notePitches;
    // Where PRESSURE and SLIDE go; both OFF, expression changes nothing.
    ExpressionRoutes expressionRoutes;

    // The voices' outputs summed in pairs, ((v0 + v1) + (v2 + v3)) + ((v4 +
    // v5) + (v6 + v7)), a silent voice adding zero: a grouping the lanes
    // form with a few shuffles, where adding voice after voice would take a
    // long chain of them.
    static float sumInVoicePairs (const float (&outputs)[kNumVoices])
    {
        return ((outputs[0] + outputs[1]) + (outputs[2] + outputs[3])) + ((outputs[4] + outputs[5]) + (outputs[6] + outputs[7]));
    }

private:
    using BlockSettings = VoiceBlockSettings;

    // The cutoff and volume knobs (held to their ranges) and what they give
    // the smoothers: log2 Hz and linear gain. NaN never matches a knob.
    float cutoffKnob = std::numeric_limits<float>::quiet_NaN();
    float cutoffKnobTarget = 0.0f;
    float volumeKnob = std::numeric_limits<float>::quiet_NaN();
    float volumeKnobGain = 1.0f;
    // The envelope knobs the voices' envelopes were last set from (NaN:
    // not yet since prepare).
    static constexpr int kNumEnvelopeKnobs = 8;
    float lastEnvelopeKnobs[kNumEnvelopeKnobs] = {};

    // Silences everything at once (mode change, all-sound-off, a non-finite
    // sample).
    void hardReset();
    int choosePolyVoice (int channel, int note) const;
    // Whether a voice holds this note: the note, and its channel while
    // notes belong to their channels.
    bool playsNote (const Voice& voice, int channel, int note) const
    {
        return voice.note == note && (! byChannel || voice.channel == channel);
    }
    // MONO's note stack holds a note with its channel while notes belong to
    // their channels.
    int stackKey (int channel, int note) const { return byChannel ? channel * 128 + note : note; }
    // Which channel's values a note follows: its own, or the one set all
    // voices share.
    int expressionSlot (int channel) const { return byChannel ? channel : 0; }
    void startExpression (Voice& voice, int channel);
    // One of a channel's values, held to its range, and the target it
    // gives the channel's held notes.
    struct ExpressionRange
    {
        float (Engine::*values)[kNumChannels];
        float Voice::*target;
        float low, high;
    };
    void setChannelValue (int channel, float value, const ExpressionRange& range);

    bool byChannel = false;
    float channelBend[kNumChannels] = {};
    float channelPressure[kNumChannels] = {};
    float channelSlide[kNumChannels] = {};
    // The block's parameters, with non-finite values replaced by their
    // defaults and everything held to its table range.
    void readParams (float* values) const;
    float readParam (int index) const;
    // Where the three per-sample smoothers head in this block.
    struct SmootherTargets
    {
        float logCutoff; // log2 Hz
        float gain;      // linear
        float bend;      // semitones
    };

    // The block's stages, in the order process runs them.
    // Per-block set-up: envelope knobs reach the voices when they moved, the
    // cables are decoded and every setting the voice loop needs is computed
    // once; returns the smoothers' targets.
    SmootherTargets setUpBlock (const float* blockParams, float tempo, BlockSettings& block);
    // The active voices, summed into left and right; the smoothers step once
    // per sample alongside. A non-finite sum silences everything at that
    // sample.
    void renderVoices (const BlockSettings& block, const SmootherTargets& targets, float* left, float* right, int numSamples);
    // Output gain, soft clip and the level meter's peak.
    void runOutputStage (float* left, float* right, int numSamples);

    void stepSmoothers (const SmootherTargets& targets);
    bool smoothersSettled (const SmootherTargets& targets) const;
    // Runs the echo, then the reverb, on the block's stereo voice sum, with
    // the block's parameter values (held to their ranges) and tempo.
    void runEffects (const float* blockParams, float tempo, float* left, float* right, int numSamples);
};

} // namespace kelvo
