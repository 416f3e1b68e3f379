// The LFOs' per-sample maths and the sample-and-hold they clock, written
// once for float and every lane type. No include guard and no namespace:
// Lfo.h includes it in kelvo::lfo (float), VoiceModuleLanes.h file-locally
// for the lanes (see VcaBody.h). The includer makes Wave visible.

// Not band-limited: these are control signals. Range -1..+1.
template <typename F>
KELVO_ALWAYS_INLINE F output (Wave wave, F phase)
{
    switch (wave)
    {
        case Wave::sine: return sin2pi (phase);                       // sin (2 pi phase)
        case Wave::triangle: return 1.0f - 4.0f * abs (phase - 0.5f); // -1 at the cycle start
        case Wave::saw: return 1.0f - 2.0f * phase;                   // falling ramp
        case Wave::square:
        default: return select (phase < 0.5f, F (1.0f), F (-1.0f));
    }
}

// Advances a phase in cycles; returns where it wrapped.
template <typename F>
KELVO_ALWAYS_INLINE auto advance (F& phase, F increment)
{
    const F next = phase + increment;
    const auto wrapped = next >= 1.0f;
    phase = any (wrapped) ? select (wrapped, next - floor (next), next) : next;
    return wrapped;
}

// A cable moves the rate by four octaves per unit; an unmodulated rate is
// the block's as it is.
template <typename F>
KELVO_ALWAYS_INLINE F rateWithMod (F rateHz, F rateMod)
{
    const auto modulated = rateMod != 0.0f;
    if (! any (modulated))
        return rateHz;
    return select (modulated, rateHz * exp2Float (4.0f * rateMod), rateHz);
}

// The sample-and-hold takes the noise where LFO 2 wrapped.
template <typename F, typename Mask>
KELVO_ALWAYS_INLINE F sampleAndHold (Mask wrapped, F noise, F held)
{
    return any (wrapped) ? select (wrapped, noise, held) : held;
}
