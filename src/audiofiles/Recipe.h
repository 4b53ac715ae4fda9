#pragma once

#include "audiofiles/SoftwareVersions.h"
#include "common/MasteringParameters.h"
#include "common/OutputSettings.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace tarnwell
{

/** The source a master was made from, as its decoded samples identify it. */
struct RecipeSource
{
    /** The file's name, never its folder. */
    juce::String fileName;
    juce::int64 length = 0;
    double sampleRate = 0.0;
    int channels = 0;

    /** SHA-256 of the decoded samples (SourceFingerprint), 64 lowercase hex digits. */
    juce::String sha256;

    bool operator== (const RecipeSource& other) const = default;
};

/** The processed range, in fractions of the track as the processing job takes them. */
struct RecipeSelection
{
    double start = 0.0;
    double end = 1.0;

    bool operator== (const RecipeSelection& other) const = default;
};

/** What made a master: the software, the preset the user started from, the ten
    control positions and the selection the processing job read when it
    started, the output settings the file was written with, and the source.
    Every master carries one (RecipeText, EmbeddedRecipe), so that it can be
    made again from the same source bit for bit. Nothing in it depends on time,
    host or user. */
struct Recipe
{
    SoftwareVersions software;
    juce::String presetName;
    ParameterValues positions{};
    std::optional<RecipeSelection> selection;
    OutputSettings output;
    RecipeSource source;

    bool operator== (const Recipe& other) const = default;
};

} // namespace tarnwell
