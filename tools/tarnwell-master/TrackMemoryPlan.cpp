/*
 * Decides whether one track's buffers stay in memory or go to files on disk. bytesNeeded estimates
 * the peak size, and memoryBudget and freeBytes take test overrides from the environment before
 * falling back to defaults. choose keeps the track in memory when that estimate fits the budget.
 * Otherwise it walks the candidate folders and returns a TrackMemory in the first that can hold
 * files and has room, or an error naming why each folder was skipped.
 */
#include "TrackMemoryPlan.h"

#include "CommandLinePaths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tarnwell
{

namespace
{
    constexpr juce::int64 mebibyte = 1 << 20;

    /** A variable's value in MiB as bytes, or -1 when it is not set to a number. */
    juce::int64 mebibytesFrom (const char* name)
    {
        const char* value = std::getenv (name);
        // A value with a sign, decimal point or other letters counts as unset, so neither variable
        // can be set negative.
        if (value == nullptr || !juce::String (value).trim().containsOnly ("0123456789"))
            return -1;
        return juce::String (value).trim().getLargeIntValue() * mebibyte;
    }

    juce::String inMebibytes (juce::int64 bytes)
    {
        // Rounds up, so 1 byte reads "1 MiB" and exactly 2 MiB reads "2 MiB".
        return juce::String ((bytes + mebibyte - 1) / mebibyte) + " MiB";
    }

    juce::File temporaryFolder()
    {
        const char* value = std::getenv ("TMPDIR");
        // A relative TMPDIR is ignored.
        if (value != nullptr && juce::File::isAbsolutePath (value))
            return juce::File (value);
        return juce::File ("/tmp");
    }

    bool sameFolder (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;
        // Folders with different paths still match when their identities agree; an unknown
        // identity never matches.
        const auto identityOfA = CommandLinePaths::identityOf (a);
        return identityOfA.has_value() && identityOfA == CommandLinePaths::identityOf (b);
    }

    /** TMPDIR, then OUTPUT's folder (unless TMPDIR is that folder); a folder
        whose files stay in memory (a tmpfs TMPDIR, say) only after one whose
        files do not. */
    std::vector<juce::File> foldersInOrder (const juce::File& outputFolder)
    {
        std::vector<juce::File> folders{temporaryFolder()};
        if (!sameFolder (folders.front(), outputFolder))
            folders.push_back (outputFolder);
        // stable_partition moves folders kept in memory last while keeping TMPDIR ahead of
        // OUTPUT's folder within each group.
        std::stable_partition (folders.begin(), folders.end(),
                               [] (const juce::File& folder)
                               { return !TrackMemory::keepsFilesInMemory (folder); });
        return folders;
    }
} // namespace

juce::int64 TrackMemoryPlan::bytesNeeded (juce::int64 frames, int channels, double outputRateRatio)
{
    // For stereo at ratio 1 this is max(12, 9, 8) = 12 floats a frame; at ratio 2 it is max(12,
    // 14, 12) = 14.
    const double perFrame = std::max ({6.0 * channels, 2.0 * channels + outputRateRatio * (channels + 3.0),
                                       2.0 * channels + 2.0 * outputRateRatio * channels});
    // Room for the filters' extra samples and the odd rounding of a rate conversion.
    return (juce::int64) std::ceil (perFrame * sizeof (float) * (double) frames * 1.02) + 16 * mebibyte;
}

juce::int64 TrackMemoryPlan::memoryBudget()
{
    const auto set = mebibytesFrom ("TARNWELL_MEMORY_BUDGET_MB");
    return set >= 0 ? set : defaultBudgetMiB * mebibyte;
}

juce::int64 TrackMemoryPlan::freeBytes (const juce::File& folder)
{
    const auto set = mebibytesFrom ("TARNWELL_FREE_SPACE_MB");
    return set >= 0 ? set : TrackMemory::freeBytes (folder);
}

TrackMemoryPlan::Choice TrackMemoryPlan::choose (juce::int64 bytes, const juce::File& outputFolder)
{
    Choice choice;
    // The default Choice, with null memory and empty error, keeps the track in memory.
    if (bytes <= memoryBudget())
        return choice;

    juce::StringArray places;
    for (const auto& folder : foldersInOrder (outputFolder))
    {
        if (!TrackMemory::canHoldFiles (folder))
        {
            places.add (folder.getFullPathName() + " cannot hold them");
            continue;
        }
        const auto free = freeBytes (folder);
        // A negative free size means unknown and is taken as enough room.
        if (free >= 0 && free < bytes)
        {
            places.add (folder.getFullPathName() + " has " + inMebibytes (free) + " free");
            continue;
        }
        choice.memory = std::make_unique<TrackMemory> (folder);
        return choice;
    }

    // Reached only when every folder was skipped, so places holds one reason per folder.
    choice.error = "this track is too long to master in memory, and its temporary files need " +
                   inMebibytes (bytes) + " of disk: " + places.joinIntoString ("; ") +
                   " (TMPDIR chooses another folder)";
    return choice;
}

} // namespace tarnwell
