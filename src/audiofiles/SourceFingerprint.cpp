/*
 * Hashes a buffer of decoded samples with SHA-256 one piece of frames at a time. Cancellation and
 * progress are checked between pieces, and only one piece's bytes are held at once.
 */
#include "audiofiles/SourceFingerprint.h"

#include "passes/TrackLength.h"

#include <nettle/sha2.h>

#include <cstring>
#include <vector>

namespace tarnwell
{

juce::String SourceFingerprint::of (const juce::AudioBuffer<float>& samples, const JobProgress& progress,
                                    const std::function<void (float)>& hashed)
{
    constexpr int framesPerPiece = 1 << 14;
    const int channels = samples.getNumChannels();
    const int length = samples.getNumSamples();

    sha256_ctx context;
    sha256_init (&context);

    // This holds one piece's bytes: 16384 frames of 2 channels take 131072 bytes, and the buffer
    // is reused for each piece.
    std::vector<juce::uint8> bytes ((size_t) framesPerPiece * (size_t) channels * sizeof (float));
    TrackLength::forEachPiece (length, framesPerPiece,
                               [&] (int first, int count)
                               {
                                   progress.throwIfCancelled();
                                   auto* out = bytes.data();
                                   for (int i = first; i < first + count; ++i)
                                   {
                                       for (int ch = 0; ch < channels; ++ch)
                                       {
                                           juce::uint32 bits = 0;
                                           const float sample = samples.getReadPointer (ch)[i];
                                           // Copying the float's bits, rather than casting the
                                           // pointer, reads them without breaking aliasing rules.
                                           std::memcpy (&bits, &sample, sizeof (bits));
                                           // Writing the low byte first makes the bytes
                                           // little-endian on any host.
                                           for (int shift = 0; shift < 32; shift += 8)
                                               *out++ = (juce::uint8) (bits >> shift);
                                       }
                                   }
                                   sha256_update (&context, (size_t) (out - bytes.data()), bytes.data());
                                   if (hashed)
                                       hashed ((float) (((double) first + count) / (double) length));
                                   return true;
                               });
    // A final 1 is reported even when no piece ran.
    if (hashed)
        hashed (1.0f);

    std::array<juce::uint8, SHA256_DIGEST_SIZE> digest{};
    sha256_digest (&context, digest.size(), digest.data());
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0);
}

} // namespace tarnwell
