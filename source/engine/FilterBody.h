// Drive and the multimode filter, written once for float and every lane
// type. No include guard and no namespace: Filter.h includes it in
// kelvo::vcf (float), VoiceModuleLanes.h file-locally for the lanes (see
// VcaBody.h). The includer makes Mode, softClipOf and the svf namespace of
// its own copy visible.

// Both stages' coefficients for one cutoff and resonance; a voice keeps
// them while its cutoff and resonance stay put.
template <typename F>
struct CoefficientsOf
{
    svf::CoefficientsOf<F> first, second;
    F k; // first stage damping
};

// Damping from resonance 0..1: k = 2 - 1.96 r gives a quality factor of up
// to 25 in the first stage; the second LP24 stage is damped more (down to
// k2 = 0.8).
template <typename F>
KELVO_ALWAYS_INLINE F firstStageDamping (F resonance)
{
    return 2.0f - 1.96f * resonance;
}

template <typename F>
KELVO_ALWAYS_INLINE F secondStageDamping (F resonance)
{
    return 2.0f - 1.2f * resonance;
}

// Resonance cables move the knob by half a unit.
template <typename F>
KELVO_ALWAYS_INLINE F resonanceWithMod (F knob, F resoMod)
{
    return clamp (knob + 0.5f * resoMod, 0.0f, 1.0f);
}

// Saturation into the filter, 2 softClip ((1 + 5 a) x) / (1 + 1.5 a), as
// an input gain and an output gain (the voice loops take both once per
// block instead of dividing every sample). Even at drive 0 the stage has a
// small-signal gain of 2 and a ceiling of 2; at drive 1 the gain is 4.8 and
// the ceiling 0.8, so more drive means more distortion at a similar
// loudness.
template <typename F>
KELVO_ALWAYS_INLINE F driveInputGain (F amount)
{
    return 1.0f + 5.0f * amount;
}

template <typename F>
KELVO_ALWAYS_INLINE F driveOutputGain (F amount)
{
    return 2.0f / (1.0f + 1.5f * amount);
}

template <typename F>
KELVO_ALWAYS_INLINE F drive (F x, F inputGain, F outputGain)
{
    return softClipOf (inputGain * x) * outputGain;
}

// Per-voice cutoff in log2 Hz: key follow centred on note 60 (pitch in
// semitones, glided, without the bend), five octaves per unit of cable
// modulation.
template <typename F>
KELVO_ALWAYS_INLINE F logCutoff (F knobLogCutoff, F keyFollow, F pitch, F cutoffMod)
{
    return knobLogCutoff + keyFollow * (pitch - 60.0f) * (1.0f / 12.0f) + 5.0f * cutoffMod;
}

// The highest cutoff: 0.45 fs keeps the prewarped gain finite and positive.
inline float maxCutoffHz (float sampleRate) { return 0.45f * sampleRate; }

// Cutoff in Hz from log2 Hz, kept between 16 Hz and maxHz
// (hz < 16 ? 16 : min (hz, maxHz); NaN stays NaN).
template <typename F>
KELVO_ALWAYS_INLINE F cutoffHzWithin (F logCutoff, F maxHz)
{
    return clamp (exp2Float (logCutoff), 16.0f, maxHz);
}

// tan (pi fc / fs): fc up to 0.45 fs keeps the argument within 1.4138,
// where the fast tangent is within 2e-6 relative.
template <typename F>
KELVO_ALWAYS_INLINE F prewarpedGain (F cutoffHz, F sampleRate)
{
    return tan (3.14159265f * cutoffHz / sampleRate);
}

template <typename F>
KELVO_ALWAYS_INLINE CoefficientsOf<F> makeCoefficients (F g, F resonance)
{
    const F k = firstStageDamping (resonance);
    return { svf::makeCoefficients (g, k), svf::makeCoefficients (g, secondStageDamping (resonance)), k };
}

// makeCoefficients (prewarpedGain (cutoffHz, sampleRate), resonance) with
// one division where that takes four: a cutoff under audio-rate modulation
// computes this every sample. With g = tan w = s / c,
//   a1 = 1 / (1 + g (g + k)) = c^2 / D,  a2 = g a1 = s c / D,  a3 = g a2 = s^2 / D,
// where D = c^2 + s^2 + k s c, and both stages' 1 / D come from 1 / (D1 D2).
// A few ulps from the direct form; the exact-maths build keeps that.
template <typename F>
KELVO_ALWAYS_INLINE CoefficientsOf<F> coefficientsForCutoff (F cutoffHz, F sampleRate, F inverseSampleRate, F resonance)
{
    if constexpr (fastmath::kExact)
        return makeCoefficients (prewarpedGain (cutoffHz, sampleRate), resonance);

    F sine, cosine;
    sinCosForTan (3.14159265f * cutoffHz * inverseSampleRate, sine, cosine);
    const F k1 = firstStageDamping (resonance);
    const F k2 = secondStageDamping (resonance);
    const F cc = cosine * cosine;
    const F ss = sine * sine;
    const F cs = sine * cosine;
    const F d1 = cc + ss + k1 * cs;
    const F d2 = cc + ss + k2 * cs;
    const F r = 1.0f / (d1 * d2);
    const F i1 = d2 * r;
    const F i2 = d1 * r;
    return { { cc * i1, cs * i1, ss * i1 }, { cc * i2, cs * i2, ss * i2 }, k1 };
}

// One sample of the multimode filter over stages that hold their own
// coefficients and states: stages.first (x) and stages.second (x) step the
// two state-variable stages, stages.damping () is the first stage's k. The
// first stage always runs; the second only in LP24, so switching back into
// LP24 resumes it where it was left.
template <typename F, typename Stages>
KELVO_ALWAYS_INLINE F process (Mode mode, F input, Stages& stages)
{
    const svf::OutputsOf<F> first = stages.first (input);
    switch (mode)
    {
        case Mode::lp24: return stages.second (first.low).low;
        case Mode::lp12: return first.low;
        // Scaled 1.5 x at no resonance down to 0.52 x at full resonance.
        case Mode::bandPass: return (0.5f + 0.5f * stages.damping()) * first.band;
        case Mode::highPass:
        default: return input - stages.damping() * first.band - first.low;
    }
}
