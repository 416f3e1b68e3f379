// The mixer, written once for float and every lane type. No include guard
// and no namespace: Mixer.h includes it in kelvo::mixer (float),
// VoiceModuleLanes.h file-locally for the lanes (see VcaBody.h).

// Noise enters at 0.7 of its level, so that it sits beside an oscillator
// at the same level; the 0.5 is fixed headroom before the drive stage.
constexpr float kNoiseGain = 0.7f;
constexpr float kHeadroom = 0.5f;

// Levels of the four channels, 0..1. No default values: a lane type's
// constructor called from an implicit one would be compiled out of line
// without the lanes' instruction set.
template <typename F>
struct Levels
{
    F vco1, vco2, ring, noise;
};

// The oscillators and, with ringOn, their ring modulation: the plain
// product. A ring or noise channel at level 0 is left out of the sum rather
// than added as a zero (which only ever turns a -0 sum into +0), so the
// voice loops need not compute it.
template <typename F>
KELVO_ALWAYS_INLINE F oscillatorSum (const Levels<F>& levels, bool ringOn, F vco1, F vco2)
{
    F sum = levels.vco1 * vco1 + levels.vco2 * vco2;
    if (ringOn)
        sum = sum + levels.ring * vco1 * vco2;
    return sum;
}

// The noise channel's level with its cable.
template <typename F>
KELVO_ALWAYS_INLINE F noiseLevel (F knob, F noiseMod)
{
    return clamp (knob + noiseMod, 0.0f, 1.0f);
}

template <typename F>
KELVO_ALWAYS_INLINE F noiseShare (F level, F noise)
{
    return kNoiseGain * level * noise;
}

template <typename F>
KELVO_ALWAYS_INLINE F withNoise (F sum, F level, F noise)
{
    return select (level != 0.0f, sum + noiseShare (level, noise), sum);
}

template <typename F>
KELVO_ALWAYS_INLINE F withHeadroom (F sum)
{
    return kHeadroom * sum;
}
