// The VCA and the pan, written once for float and every lane type. This
// file has no include guard and opens no namespace: Vca.h includes it in
// kelvo::vca (the baseline copy, for float), VoiceModuleLanes.h in a
// file-local namespace beside the lane code (see SoftClipBody.h for why).
// The includer makes the primitives of OneLane.h visible for float; the
// lane types' are found through their arguments.

// Linear pan law: the centre sits at 0.7071 per side, a hard-panned voice
// reaches twice that on one side.
constexpr float kCentrePanGain = 0.7071f;

// ENV 1 opens the VCA unless it is in DRONE, where it is held open.
template <typename F>
KELVO_ALWAYS_INLINE F opening (bool drone, F env1)
{
    return drone ? F (1.0f) : env1;
}

// A cable scales the opening by (1 + vcaMod), held to 0..2: amount -1
// closes it, +1 doubles it.
template <typename F>
KELVO_ALWAYS_INLINE F gain (F opening, F vcaMod, F level)
{
    return clamp ((1.0f + vcaMod) * opening, 0.0f, 2.0f) * level;
}

// Stereo placement of a voice's output, panMod -1 (left) to +1 (right).
template <typename F>
KELVO_ALWAYS_INLINE void pan (F y, F panMod, F& left, F& right)
{
    const F position = clamp (panMod, -1.0f, 1.0f);
    left = y * (1.0f - position) * kCentrePanGain;
    right = y * (1.0f + position) * kCentrePanGain;
}
