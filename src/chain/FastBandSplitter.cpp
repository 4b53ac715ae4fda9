/*
 * Runs the band split of CrossoverBank with GCC vector arithmetic, at one of three vector widths
 * picked once per process from the CPU. The constructor lays each group's taps out band after
 * band, and split packs them with the channel's range into a SplitTask for the kernel chosen at
 * construction. runSplit walks the range in chunks of chunkLength, copying each chunk's inputs and
 * their K - 1 samples of history into a zero-padded double buffer. splitChunk then forms Lanes *
 * Blocks outputs at a time from that buffer, and onChunk is told after each chunk.
 */
#include "chain/FastBandSplitter.h"

#include <algorithm>
#include <cstring>

namespace tarnwell
{

namespace
{
    /** One call's work: the group's taps and gains, the channel's samples and range. */
    struct SplitTask
    {
        const double* coefficients;
        const double* gains;
        int bands;
        int taps;
        const float* input;
        float* output;
        int start;
        int end;
        const FastBandSplitter::ChunkDone* onChunk;
    };

    /** Vectors of Lanes doubles, and of as many floats for the results. */
    template <int Lanes>
    struct Vectors;

    template <>
    struct Vectors<8>
    {
        // Sixty-four bytes hold eight doubles; the float vector has the same lane count for the
        // converted results.
        typedef double Doubles __attribute__ ((vector_size (64)));
        typedef float Floats __attribute__ ((vector_size (32)));
    };

    template <>
    struct Vectors<4>
    {
        typedef double Doubles __attribute__ ((vector_size (32)));
        typedef float Floats __attribute__ ((vector_size (16)));
    };

    template <>
    struct Vectors<2>
    {
        typedef double Doubles __attribute__ ((vector_size (16)));
        typedef float Floats __attribute__ ((vector_size (8)));
    };

    /** Outputs i0 <= i < i0 + count of one chunk. scratch[u] holds input i0 - K + 1 + u
        as a double (0 outside the range), and runs at least lanes * blocks values past
        the last output's inputs, so that whole blocks can be formed and the surplus
        outputs dropped. */
    template <int Lanes, int Blocks, int Bands>
    __attribute__ ((always_inline)) inline void splitChunk (const SplitTask& task, const double* scratch,
                                                            float* out, int count)
    {
        using Doubles = typename Vectors<Lanes>::Doubles;
        using Floats = typename Vectors<Lanes>::Floats;
        // With Lanes 8 and Blocks 4, a step forms 32 neighbouring outputs.
        constexpr int outputsPerStep = Lanes * Blocks;

        const int k = task.taps;
        const double* c[Bands];
        for (int m = 0; m < Bands; ++m)
            c[m] = task.coefficients + (size_t) m * (size_t) k;

        for (int o = 0; o < count; o += outputsPerStep)
        {
            Doubles acc[Bands][Blocks];
            const Doubles zero{};

            // Tap 0 weights the newest input, the one at the output's own index.
#pragma GCC unroll 8
            for (int v = 0; v < Blocks; ++v)
            {
                Doubles x;
                // Scratch index o + v * Lanes + K - 1 is input i0 + o + v * Lanes, the block's
                // first output's own index.
                std::memcpy (&x, scratch + o + v * Lanes + k - 1, sizeof (x));
#pragma GCC unroll 4
                for (int m = 0; m < Bands; ++m)
                    acc[m][v] = zero + x * c[m][0];
            }

            // Tap j >= 1 weights the input K - j steps old.
            for (int j = 1; j < k; ++j)
            {
                Doubles x[Blocks];
#pragma GCC unroll 8
                for (int v = 0; v < Blocks; ++v)
                    std::memcpy (&x[v], scratch + o + v * Lanes + j - 1, sizeof (Doubles));

#pragma GCC unroll 4
                for (int m = 0; m < Bands; ++m)
                {
                    const double tap = c[m][j];
#pragma GCC unroll 8
                    for (int v = 0; v < Blocks; ++v)
                        acc[m][v] = acc[m][v] + x[v] * tap;
                }
            }

#pragma GCC unroll 8
            for (int v = 0; v < Blocks; ++v)
            {
                Doubles y[Bands];
                for (int m = 0; m < Bands; ++m)
                    y[m] = acc[m][v];

                Doubles combined;
                CrossoverBank::combine (y, task.gains, Bands, combined);
                // Converting each lane to float rounds it as the reference's (float) cast does.
                const Floats sum = __builtin_convertvector(combined, Floats);
                const int first = o + v * Lanes;
                // Lanes past count are dropped. For example, with count 100, Lanes 8 and Blocks 4,
                // the step at o = 96 stores 4 outputs of its first block and none of the rest.
                const int valid = std::min (Lanes, count - first);
                if (valid == Lanes)
                    std::memcpy (out + first, &sum, sizeof (sum));
                else
                    for (int lane = 0; lane < valid; ++lane)
                        out[first + lane] = sum[lane];
            }
        }
    }

    template <int Lanes, int Blocks>
    __attribute__ ((always_inline)) inline void runSplit (const SplitTask& task)
    {
        constexpr int chunk = FastBandSplitter::chunkLength;
        // Every kernel's step of 32, 8 or 4 outputs divides the chunk of 4096 exactly.
        static_assert (chunk % (Lanes * Blocks) == 0);

        const int k = task.taps;
        // The buffer has room for a chunk, its K - 1 inputs of history, and one extra step, so the
        // last step's vector loads stay inside it.
        std::vector<double> scratch ((size_t) (chunk + k - 1 + Lanes * Blocks), 0.0);

        for (int i0 = task.start; i0 < task.end;)
        {
            const int count = std::min (chunk, task.end - i0);

            const int firstInput = i0 - k + 1;
            const int inputs = count + k - 1;
            for (int u = 0; u < inputs; ++u)
            {
                const int index = firstInput + u;
                // Inputs before start read as 0, as the reference's history does after a reset.
                // Positions past this chunk's inputs are cleared below, so the surplus lanes read
                // zeros rather than the previous chunk.
                scratch[(size_t) u] =
                    index >= task.start && index < task.end ? (double) task.input[index] : 0.0;
            }
            std::fill (scratch.begin() + inputs, scratch.end(), 0.0);

            if (task.bands == 3)
                splitChunk<Lanes, Blocks, 3> (task, scratch.data(), task.output + i0, count);
            else
                splitChunk<Lanes, Blocks, 4> (task, scratch.data(), task.output + i0, count);

            i0 += count;
            // After the advance, i0 - 1 is the last index done.
            if (*task.onChunk)
                (*task.onChunk) (i0 - 1, count);
        }
    }

    // The target attribute lets this function, and the always-inline runSplit expanded into it,
    // use AVX-512. The constructor selects this kernel only when machineKernel reports AVX-512.
    __attribute__ ((target ("avx512f"))) void splitAvx512 (const SplitTask& task)
    {
        runSplit<8, 4> (task);
    }

    __attribute__ ((target ("avx2"))) void splitAvx2 (const SplitTask& task)
    {
        runSplit<4, 2> (task);
    }

    void splitBaseline (const SplitTask& task)
    {
        runSplit<2, 2> (task);
    }

    using Kernel = FastBandSplitter::Kernel;

    Kernel widestSupported()
    {
        __builtin_cpu_init();
        if (__builtin_cpu_supports ("avx512f"))
            return Kernel::avx512;
        if (__builtin_cpu_supports ("avx2"))
            return Kernel::avx2;
        return Kernel::baseline;
    }

    Kernel machineKernel()
    {
        // Detected once, on the first call; a function-local static is initialised thread-safely.
        static const Kernel widest = widestSupported();
        return widest;
    }
} // namespace

bool FastBandSplitter::isSupported (Kernel k)
{
    switch (k)
    {
        case Kernel::avx512:
            return machineKernel() == Kernel::avx512;
        case Kernel::avx2:
            // AVX2 is accepted when the machine's widest kernel is AVX2 or AVX-512.
            return machineKernel() != Kernel::baseline;
        case Kernel::automatic:
        case Kernel::baseline:
            break;
    }
    return true;
}

// An unsupported or automatic request falls back to machineKernel, so kernel is never automatic
// after construction.
FastBandSplitter::FastBandSplitter (const CrossoverBank& bank, Kernel requested)
    : kernel (requested != Kernel::automatic && isSupported (requested) ? requested : machineKernel())
    , taps (bank.getTapCount())
{
    for (const auto group : {BandGroup::bass, BandGroup::mid, BandGroup::high})
    {
        auto& g = groups[(size_t) group];
        g.bands = CrossoverBank::bandCountOf (group);
        // Coefficients start at zero, so a band without a filter runs with zero taps. The
        // three-band bass group leaves gains[3] at 0.
        g.coefficients.assign ((size_t) g.bands * (size_t) taps, 0.0);

        for (int m = 0; m < g.bands; ++m)
        {
            const int band = CrossoverBank::firstBandOf (group) + m;
            g.gains[(size_t) m] = bank.getGain (band);

            if (const auto* filter = bank.getFilter (band))
                std::copy (filter->getCoefficients().begin(), filter->getCoefficients().end(),
                           g.coefficients.begin() + (std::ptrdiff_t) ((size_t) m * (size_t) taps));
        }
    }
}

void FastBandSplitter::split (BandGroup group, const float* input, float* output, int start, int end,
                              const ChunkDone& onChunk) const
{
    const auto& g = groups[(size_t) group];
    const SplitTask task{
        g.coefficients.data(), g.gains.data(), g.bands, taps, input, output, start, end, &onChunk};

    switch (kernel)
    {
        case Kernel::avx512:
            splitAvx512 (task);
            break;
        case Kernel::avx2:
            splitAvx2 (task);
            break;
        case Kernel::automatic:
        case Kernel::baseline:
            splitBaseline (task);
            break;
    }
}

const char* FastBandSplitter::getInstructionSetName() const
{
    switch (kernel)
    {
        case Kernel::avx512:
            return "AVX-512";
        case Kernel::avx2:
            return "AVX2";
        case Kernel::automatic:
        case Kernel::baseline:
            break;
    }
    // Baseline, the only kernel left after construction, is reported as SSE2.
    return "SSE2";
}

} // namespace tarnwell
