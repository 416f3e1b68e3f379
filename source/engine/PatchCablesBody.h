// The cables' per-sample maths, written once for float and every lane
// type. No include guard and no namespace: PatchCables.h includes it in
// kelvo::cables (float), VoiceModuleLanes.h file-locally for the lanes
// (see VcaBody.h).

// The KEY source: -1 at note 12, +1 at 108, from the glided pitch without
// the bend.
template <typename F>
KELVO_ALWAYS_INLINE F keySource (F pitch)
{
    return (pitch - 60.0f) * (1.0f / 48.0f);
}

// A destination's sum with one more cable's share; sums start from +0.
template <typename F>
KELVO_ALWAYS_INLINE F withCable (F sum, F source, F amount)
{
    return sum + source * amount;
}

// A note's bend, pressure or slide one step of the 4 ms smoother closer to
// its target: the step the global bend's smoother takes.
template <typename F>
KELVO_ALWAYS_INLINE F towardsTarget (F value, F target, F coef)
{
    return value + (target - value) * coef;
}
