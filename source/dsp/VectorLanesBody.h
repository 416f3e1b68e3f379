// The memory side of a vector width's Lanes struct (OneLane.h says what
// a Lanes struct is), written once for every vector width. This file has
// no include guard and opens no namespace: Simd.h includes it for four
// lanes and SimdAvx2.h for eight, each in a namespace of its own (with <algorithm> and
// kLaneIndices), so that
// the eight-lane instance is defined after the AVX2 target switch (a
// template takes its instruction set from where it is defined).

template <typename FloatLanes, typename DoubleLanes>
struct VectorLanes
{
    using Float = FloatLanes;
    using Double = DoubleLanes;
    static constexpr int kLanes = FloatLanes::kLanes;

    static Float load (const float* p) { return Float::load (p); }
    static Double load (const double* p) { return Double::load (p); }
    static void store (Float x, float* p) { x.store (p); }
    static void store (Double x, double* p) { x.store (p); }
    static Float loadUnaligned (const float* p) { return Float::loadUnaligned (p); }
    static void storeUnaligned (Float x, float* p) { x.storeUnaligned (p); }

    // The first count (1 .. kLanes) lanes alone; the others load as 0, and
    // memory past them is neither read nor written.
    static Float loadFirst (const float* p, int count)
    {
        if (count == kLanes)
            return loadUnaligned (p);
        alignas (sizeof (Float)) float lanes[kLanes] = {};
        std::copy (p, p + count, lanes);
        return load (lanes);
    }

    static void storeFirst (Float x, float* p, int count)
    {
        if (count == kLanes)
            return storeUnaligned (x, p);
        alignas (sizeof (Float)) float lanes[kLanes];
        store (x, lanes);
        std::copy (lanes, lanes + count, p);
    }

    // 0, 1, 2 ... across the lanes.
    static Float iota() { return loadUnaligned (kLaneIndices); }
};
