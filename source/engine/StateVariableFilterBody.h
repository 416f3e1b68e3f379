// The state-variable filter's step, written once for float and every lane
// type. No include guard and no namespace: StateVariableFilter.h includes
// it in kelvo::svf (float), VoiceModuleLanes.h file-locally for the lanes
// (see VcaBody.h).

template <typename F>
struct CoefficientsOf
{
    F a1 = 1.0f;
    F a2 = 0.0f;
    F a3 = 0.0f;
};

// g is the prewarped integrator gain, k the damping.
template <typename F>
KELVO_ALWAYS_INLINE CoefficientsOf<F> makeCoefficients (F g, F k)
{
    const F a1 = 1.0f / (1.0f + g * (g + k));
    const F a2 = g * a1;
    return { a1, a2, g * a2 };
}

template <typename F>
struct OutputsOf
{
    F band;
    F low;
};

template <typename F>
KELVO_ALWAYS_INLINE OutputsOf<F> step (F input, const CoefficientsOf<F>& c, F& ic1, F& ic2)
{
    const F t = input - ic2;
    const F band = c.a1 * ic1 + c.a2 * t;
    const F low = ic2 + c.a2 * ic1 + c.a3 * t;
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    return { band, low };
}
