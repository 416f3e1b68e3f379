// The oscillators' per-sample maths, written once for float and every lane
// type. No include guard and no namespace: Oscillator.h includes it in
// kelvo::osc (float), VoiceModuleLanes.h file-locally for the lanes (see
// VcaBody.h). The includer makes Wave visible.

// Highest phase increment in cycles per sample, whatever the pitch modulation.
constexpr float kMaxIncrement = 0.45f;

// An oscillator's pitch in semitones: two octaves per unit of its cable.
template <typename F>
KELVO_ALWAYS_INLINE F pitchWithMod (F basePitch, F offsetSemis, F pitchMod)
{
    return basePitch + offsetSemis + 24.0f * pitchMod;
}

// 440 * 2^((pitch - 69) / 12), to within 0.0002 cent.
template <typename F>
KELVO_ALWAYS_INLINE F pitchToHz (F pitch)
{
    return 440.0f * exp2 ((pitch - 69.0f) * (1.0f / 12.0f));
}

template <typename F>
KELVO_ALWAYS_INLINE F increment (F frequencyHz, F inverseSampleRate)
{
    return min (frequencyHz * inverseSampleRate, F (kMaxIncrement));
}

// Shape cables add to the knob.
template <typename F>
KELVO_ALWAYS_INLINE F shapeWithMod (F knob, F shapeMod)
{
    return clamp (knob + shapeMod, 0.0f, 1.0f);
}

// Two-sample polynomial band-limited step (polyBLEP): the residual around a
// discontinuity at phase 0, dt cycles wide on each side. Added where the
// waveform jumps up by 2, subtracted where it jumps down by 2. With dt above
// 0.5 (strong phase modulation) the two sides overlap and the rising one
// wins.
template <typename F>
KELVO_ALWAYS_INLINE F transitionCorrection (F t, F dt)
{
    const auto rises = t < dt;
    const auto falls = t > 1.0f - dt;
    if (! any (rises | falls))
        return F (0.0f);
    const F u1 = t / dt;
    const F rising = 2.0f * u1 - u1 * u1 - 1.0f;
    const F u2 = (t - 1.0f) / dt;
    const F falling = u2 * u2 + 2.0f * u2 + 1.0f;
    return select (rises, rising, select (falls, falling, F (0.0f)));
}

// Rising ramp from -1 to +1; shape has no effect.
template <typename F>
KELVO_ALWAYS_INLINE F saw (F phase, F dt)
{
    return 2.0f * phase - 1.0f - transitionCorrection (phase, dt);
}

// Pulse from 50 % (shape 0) down to 5 % (shape 1). The pulse's average
// (2w - 1) is removed, so every width sits centred on zero and a swept width
// does not move the filter's operating point.
template <typename F>
KELVO_ALWAYS_INLINE F square (F phase, F dt, F shape)
{
    const F width = 0.5f - 0.45f * shape;
    const F naive = select (phase < width, F (1.0f), F (-1.0f));
    return naive + transitionCorrection (phase, dt) - transitionCorrection (frac (phase - width), dt) - (2.0f * width - 1.0f);
}

// Triangle with a gain of 1 to 4, folded back at the ±1 rails (two
// reflections always suffice at gain 4; four are allowed).
template <typename F>
F triangle (F phase, F shape)
{
    F y = (1.0f + 3.0f * shape) * (1.0f - 4.0f * abs (phase - 0.5f));
    for (int i = 0; i < 4; ++i)
    {
        const auto above = y > 1.0f;
        const auto below = y < -1.0f;
        if (! any (above | below))
            break;
        y = select (above, 2.0f - y, select (below, -2.0f - y, y));
    }
    return y;
}

// Sine, or a sine-shaped fold of it: sin (pi/2 (1 + 4 s) sin (2 pi r)). The
// fold takes over at shape 0.001, where it is already audibly rounder and
// squarer than the plain sine.
template <typename F>
KELVO_ALWAYS_INLINE F sine (F phase, F shape)
{
    const F v = sin2pi (phase); // sin (2 pi phase)
    const auto plain = shape < 0.001f;
    if (all (plain))
        return v;
    return select (plain, v, sin (1.57079633f * (1.0f + 4.0f * shape) * v)); // |argument| <= 5 pi / 2
}

template <typename F>
KELVO_ALWAYS_INLINE F wave (Wave type, F phase, F dt, F shape)
{
    switch (type)
    {
        case Wave::saw: return saw (phase, dt);
        case Wave::square: return square (phase, dt, shape);
        case Wave::triangle: return triangle (phase, shape);
        case Wave::sine:
        default: return sine (phase, shape);
    }
}

// Where VCO 1 is read under phase modulation fm (cycles), and the width of
// its corrections. fm moves the read point, never the stored phase; any
// nonzero amount widens the corrections by 1 + 4 |fm|, since the modulated
// waveform's jumps move faster than the phase does.
template <typename F>
struct PhaseReadOf
{
    F phase;
    F width;
};

template <typename F>
KELVO_ALWAYS_INLINE PhaseReadOf<F> phaseModulatedRead (F phase, F inc, F fm)
{
    const auto modulated = fm != 0.0f;
    if (! any (modulated))
        return { phase, inc };
    return { select (modulated, frac (phase + fm), phase), select (modulated, inc * (1.0f + 4.0f * abs (fm)), inc) };
}

// Advances both phases one sample. With hard sync, VCO 2 restarts whenever
// VCO 1 wraps, at the sub-sample moment of that wrap: VCO 1's overshoot past
// 1, converted into VCO 2 cycles. The restarted phase lies below inc2, so the
// square and saw corrections treat it like an ordinary wrap.
template <typename F>
KELVO_ALWAYS_INLINE void advancePhases (F& phase1, F& phase2, F inc1, F inc2, bool hardSync)
{
    const F next1 = phase1 + inc1;
    const auto wrapped = next1 >= 1.0f;
    phase1 = select (wrapped, next1 - 1.0f, next1);
    F next2 = phase2 + inc2;
    if (hardSync)
        next2 = select (wrapped, phase1 * (inc2 / inc1), next2);
    const auto wrapped2 = next2 >= 1.0f;
    if (any (wrapped2))
        next2 = select (wrapped2, next2 - floor (next2), next2);
    phase2 = next2;
}
