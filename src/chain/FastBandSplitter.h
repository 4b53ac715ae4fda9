#pragma once

#include "chain/CrossoverBank.h"

#include <array>
#include <functional>
#include <vector>

namespace tarnwell
{

/** The band split as the processing job runs it: the same sums as
    CrossoverBank::splitReference, bit for bit, organised for speed.

    Each output keeps its own sequential sum over the taps, in the reference
    order (newest input first, then the oldest up to the second newest), but many
    outputs are formed side by side in vector registers, from a contiguous
    double-precision copy of the input instead of a ring. Every multiply and add is
    separately rounded, as in the reference. A band that contributes nothing is run
    with zero taps, which gives the same +0 as the reference's missing output. */
class FastBandSplitter final
{
public:
    /** The vector width the splitter is built for; all give the same bits. */
    enum class Kernel
    {
        automatic, // the widest this machine runs
        avx512,
        avx2,
        baseline // SSE2, which every x86-64 machine has
    };

    explicit FastBandSplitter (const CrossoverBank& bank, Kernel kernel = Kernel::automatic);

    static bool isSupported (Kernel kernel);

    /** Told after each run of outputs: the last index done and how many were done. */
    using ChunkDone = std::function<void (int lastIndex, int count)>;

    /** Splits one group of one channel over start <= i < end, from a fresh filter
        state at start, into output; the other samples of output are not touched.
        Processing thread or its channel helper thread, both at once for different
        channels. */
    void split (BandGroup group, const float* input, float* output, int start, int end,
                const ChunkDone& onChunk = {}) const;

    /** The instruction set this splitter uses, for the benchmark. */
    const char* getInstructionSetName() const;

    /** How many outputs are formed between two ChunkDone calls. */
    static constexpr int chunkLength = 4096;

private:
    struct GroupTaps
    {
        int bands = 0;
        std::vector<double> coefficients; // bands x taps, band after band
        std::array<double, 4> gains{};
    };

    Kernel kernel;
    int taps;
    std::array<GroupTaps, 3> groups;
};

} // namespace tarnwell
