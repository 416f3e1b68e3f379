// The envelope stages' per-sample steps, written once for double and the
// double-precision lane types. No include guard and no namespace:
// Envelope.h includes it in kelvo::envelope (double), VoiceModuleLanes.h
// file-locally for the lanes (see VcaBody.h). Each step returns the next
// level and sets ends where the stage reached its end point, the level
// then placed on it.

// Decay and release aim this far beyond their end points.
constexpr double kOvershoot = 0.0001;
// Per-sample rate at which the sustain stage follows a moved sustain level;
// deliberately not scaled by the sample rate (a 500-sample time constant).
constexpr double kSustainFollow = 0.002;
// The attack lands on 1 exactly when its time is a whole number of samples;
// the float time parameter rounds it up to 5e-8 short, which would cost a
// whole extra sample. The slope there is far steeper than this tolerance.
constexpr double kAttackEndTolerance = 1.0e-7;

// step is the per-sample increment towards the attack's target.
template <typename D, typename Mask>
KELVO_ALWAYS_INLINE D stepAttack (D level, D coef, D step, Mask& ends)
{
    const D next = level * coef + step;
    ends = next >= 1.0 - kAttackEndTolerance;
    return select (ends, D (1.0), next);
}

template <typename D, typename Mask>
KELVO_ALWAYS_INLINE D stepDecay (D level, D coef, D sustain, Mask& ends)
{
    const D next = level * coef + (1.0 - coef) * (sustain - kOvershoot);
    ends = next <= sustain;
    return select (ends, sustain, next);
}

template <typename D>
KELVO_ALWAYS_INLINE D stepSustain (D level, D sustain)
{
    return level + (sustain - level) * kSustainFollow;
}

template <typename D, typename Mask>
KELVO_ALWAYS_INLINE D stepRelease (D level, D coef, Mask& ends)
{
    const D next = level * coef - (1.0 - coef) * kOvershoot;
    ends = next <= 0.0;
    return select (ends, D (0.0), next);
}
