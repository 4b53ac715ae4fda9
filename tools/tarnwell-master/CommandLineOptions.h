#pragma once

#include "audiofiles/AudioFileExport.h"
#include "common/MasteringParameters.h"
#include "common/Mp3Encoding.h"
#include "common/OutputSettings.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace tarnwell
{

/** What one run of tarnwell-master was asked to do, read from its arguments:
    one INPUT to one OUTPUT, or (with --output-dir) a set of INPUTs to a folder;
    or a master's recipe to print (--recipe), or a master to make again from
    its source (--rebuild MASTER SOURCE OUTPUT, where SOURCE is the INPUT). */
class CommandLineOptions final
{
public:
    /** Reads the arguments (without the program name). Returns why they cannot
        be used, as one line, or Result::ok(). */
    juce::Result parse (const juce::StringArray& arguments);

    static juce::String usage();

    /** The INPUTs as given: one in the one-file form. */
    juce::StringArray inputPaths;

    /** OUTPUT of the one-file form. */
    juce::String outputPath;

    /** The folder of the set form, where each INPUT's master goes. */
    std::optional<juce::String> outputDirectory;

    bool mastersASet() const { return outputDirectory.has_value(); }

    /** Threads the run may keep busy; by default one per core. */
    int jobs = defaultJobs();

    /** Whether the set is one album, brought to the target as one programme. */
    bool album = false;

    /** Empty: the first preset of the list. */
    std::optional<juce::String> presetName;

    /** Control positions applied after the preset, in the order given. */
    std::vector<std::pair<ParameterIndex, float>> settings;

    /** A released song to compare with (--reference): analysed, never processed or written. */
    std::optional<juce::String> referencePath;

    /** Whether ASSIST chooses the positions of the knobs not given with --set. */
    bool assist = false;

    /** Whether --set gave the knob a position, which ASSIST then keeps. */
    bool isSetByHand (ParameterIndex knob) const;

    bool selectionOnly = false;
    double selectionStart = 0.0;
    double selectionEnd = 1.0;

    /** The deliverable: format, word length, ceiling, target, dither and rate. */
    OutputSettings output;

    /** How the master is encoded when it is an MP3 file (OUTPUT's extension or
        --format mp3); nothing for WAV, AIFF and FLAC, which output.format names. */
    std::optional<Mp3Encoding> mp3;

    /** The lowest and highest constant bitrates --bitrate takes, in kbit/s. */
    static constexpr int lowestMp3Kbps = 128;
    static constexpr int highestMp3Kbps = 320;

    /** --recipe FILE: print FILE's recipe, or with --add-preset keep its positions as a preset. */
    std::optional<juce::String> recipePath;
    std::optional<juce::String> addPresetName;

    /** --rebuild: MASTER, whose recipe masters the INPUT (SOURCE) into OUTPUT. */
    bool rebuild = false;
    juce::String rebuildMasterPath;
    bool ignoreSourceHash = false;

    bool report = false;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    bool help = false;
    bool listPresets = false;

    static int defaultJobs();
    static constexpr int maximumJobs = 1024;

private:
    struct RawArguments;

    juce::Result takeAll (const RawArguments& raw);
    juce::Result takeSetting (const juce::String& assignment);
    juce::Result takeSelection (const juce::String& range);
    juce::Result takeFormat (const juce::String& name);
    juce::Result takeBits (const juce::String& bits);
    juce::Result takeCeiling (const juce::String& ceiling);
    juce::Result takeTarget (const juce::String& target);
    juce::Result takeDither (const juce::String& dither);
    juce::Result takeRate (const juce::String& rate);
    juce::Result takeJobs (const juce::String& jobs);
    juce::Result takeBitrate (const juce::String& kbps);
    juce::Result takeVbr (const juce::String& quality);
    juce::Result takePositional (const juce::String& argument);
    juce::Result checkComplete();
    juce::Result checkOneFile();
    juce::Result checkSet();
    juce::Result checkRecipe();
    juce::Result checkRebuild (const RawArguments& raw);
    juce::Result checkFormat();
    juce::Result checkMp3();

    std::optional<AudioFileFormat> requestedFormat;
    bool requestedMp3 = false;
    std::optional<int> bitrate;
    std::optional<int> vbrQuality;
    bool bitsGiven = false;
    bool ditherGiven = false;
};

} // namespace tarnwell
