/*
 * Gathers the versions of the program and its linked libraries, and compares two such sets field
 * by field.
 */
#include "audiofiles/SoftwareVersions.h"

#include "TarnwellVersion.h"

#include <FLAC/format.h>
#include <ebur128.h>
#include <mpg123.h>
#include <soxr.h>

namespace tarnwell
{

SoftwareVersions SoftwareVersions::current()
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    ebur128_get_version (&major, &minor, &patch);

    SoftwareVersions versions;
    versions.tarnwell = versionNumber;
    // soxr_version gives its text with a "libsoxr-" prefix, which is dropped here; if that prefix
    // is absent, the result is empty.
    versions.libsoxr = juce::String (soxr_version()).fromFirstOccurrenceOf ("libsoxr-", false, false);
    versions.libebur128 = juce::String (major) + "." + juce::String (minor) + "." + juce::String (patch);
    // This libmpg123 has no call that names its release; its API version is what it tells.
    versions.libmpg123 = "API " + juce::String (MPG123_API_VERSION);
    versions.libflac = FLAC__VERSION_STRING;
    return versions;
}

juce::StringArray SoftwareVersions::differencesFrom (const SoftwareVersions& here) const
{
    juce::StringArray differences;
    // Pointers to members let one loop compare every field in this fixed order.
    const std::pair<const char*, juce::String SoftwareVersions::*> named[] = {
        {"Tarnwell", &SoftwareVersions::tarnwell},     {"libsoxr", &SoftwareVersions::libsoxr},
        {"libebur128", &SoftwareVersions::libebur128}, {"libmpg123", &SoftwareVersions::libmpg123},
        {"libFLAC", &SoftwareVersions::libflac},
    };
    for (const auto& [name, member] : named)
        if (this->*member != here.*member)
            differences.add (juce::String (name) + " " + this->*member + ", here " + here.*member);
    return differences;
}

} // namespace tarnwell
