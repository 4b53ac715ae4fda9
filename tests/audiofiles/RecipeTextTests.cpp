/*
 * Tests the one-line text form of a recipe in both directions. A round trip takes the example
 * recipe, applies one change, writes it, reads it back into a default record and demands equality.
 * Positions and loudness targets must come back exactly, and a second write must give the same
 * bytes. Damaged texts are made by replacing one piece of a good text. Reading each must fail with
 * a message naming the field and leave the record default-constructed. The last test shows a text
 * counts as marked even when it is cut short just after its opening key.
 */
#include "audiofiles/RecipeText.h"
#include "support/RecipeExamples.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace tarnwell
{
namespace
{
    juce::Result readText (const std::string& text, Recipe& recipe)
    {
        // Passes a pointer and a size rather than a terminated string, so texts holding a zero
        // byte reach the reader whole.
        return RecipeText::read (text.data(), text.size(), recipe);
    }

    std::string written (const Recipe& recipe)
    {
        return RecipeText::write (recipe).toStdString();
    }

    struct RoundTripCase
    {
        const char* name;
        std::function<void (Recipe&)> change;
    };

    // Changes applied to the example recipe: the first leaves it as it is. The rest reach
    // defaults, empty optionals, the ends of ranges, each loudness target kind and other file
    // formats. They also include values that survive only when written with enough digits or the
    // right escaping.
    const RoundTripCase roundTripCases[] = {
        {"every field off its default", [] (Recipe&) {}},
        {"defaults",
         [] (Recipe& r)
         {
             r.presetName = "Default";
             r.positions = startupParameterValues;
             r.selection.reset();
             r.output = OutputSettings();
         }},
        {"no preset, ceiling off, no rate",
         [] (Recipe& r)
         {
             r.presetName = {};
             r.output.ceilingDbtp.reset();
             r.output.outputRate.reset();
         }},
        {"ends of the ranges",
         [] (Recipe& r)
         {
             // Every position at 0 except quality at 1, a full selection, and the lowest ceiling
             // and custom loudness the messages below allow (−3 dBTP, −30 LUFS). The source has
             // zero length.
             r.positions.fill (0.0f);
             r.positions[ParameterIndex::quality] = 1.0f;
             r.selection = RecipeSelection{0.0, 1.0};
             r.output.ceilingDbtp = -3.0;
             r.output.target = *LoudnessTarget::custom (-30.0);
             r.source.length = 0;
         }},
        {"streaming", [] (Recipe& r) { r.output.target = LoudnessTarget::streaming(); }},
        {"apple", [] (Recipe& r) { r.output.target = LoudnessTarget::apple(); }},
        {"broadcast", [] (Recipe& r) { r.output.target = LoudnessTarget::broadcast(); }},
        {"custom", [] (Recipe& r) { r.output.target = *LoudnessTarget::custom (-9.5); }},
        {"derived with a tiny tolerance",
         [] (Recipe& r) { r.output.target = LoudnessTarget::derived (-0.1 - 1e-12, 1e-9); }},
        {"float WAV",
         [] (Recipe& r)
         {
             r.output.format = AudioFileFormat::wav;
             r.output.bitsPerSample = 32;
             r.output.dither = DitherMode::off;
         }},
        {"AIFF at 24 bit with dither on auto",
         [] (Recipe& r)
         {
             r.output.format = AudioFileFormat::aiff;
             r.output.bitsPerSample = 24;
             r.output.dither = DitherMode::automatic;
         }},
        {"tiny positions, written with leading zeros",
         [] (Recipe& r)
         {
             // These need many significant digits or exponent form. The smallest subnormal float
             // must come back as itself, not rounded to zero.
             r.positions[ParameterIndex::quality] = 0.000601403121640f;
             r.positions[ParameterIndex::lowCut] = 1.0e-7f;
             r.positions[ParameterIndex::loudness] = std::numeric_limits<float>::denorm_min();
         }},
        {"names with quotes of both kinds, brackets and a backslash",
         [] (Recipe& r)
         {
             // Both quote kinds, brackets, braces and a backslash inside strings, so the writer's
             // escaping and the reader's string scanning must agree.
             r.source.fileName = "It's \"}]}]\" {['\\'.wav";
             r.presetName = "'[[[[' \\\" {{{{";
         }},
        {"a source of an odd rate and many channels",
         [] (Recipe& r)
         {
             // A rate just above 22050 that reads back exactly only when written with 17
             // significant digits, and 256 channels, the most the reader accepts.
             r.source.sampleRate = 22050.000000000004;
             r.source.channels = 256;
         }},
    };
} // namespace

TEST (RecipeText, ReadsBackEveryFieldExactly)
{
    for (const auto& c : roundTripCases)
    {
        SCOPED_TRACE (c.name);
        auto recipe = test::exampleRecipe();
        c.change (recipe);

        const auto text = written (recipe);
        Recipe read;
        const auto result = readText (text, read);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage() << "\n" << text;
        EXPECT_TRUE (read == recipe) << text;
        // Each position is also compared on its own, so a failure names its parameter key.
        for (size_t i = 0; i < recipe.positions.size(); ++i)
            EXPECT_EQ (read.positions[i], recipe.positions[i]) << parameterKeys[i];
        EXPECT_EQ (read.output.target.getLufs(), recipe.output.target.getLufs());
        EXPECT_EQ (read.output.target.getToleranceLu(), recipe.output.target.getToleranceLu());

        // The same recipe always gives the same bytes.
        EXPECT_EQ (written (read), text);
    }
}

TEST (RecipeText, IsOneLineThatNamesItselfAndHoldsNoTimeHostOrUser)
{
    const auto text = RecipeText::write (test::exampleRecipe());
    // Neither CR nor LF may appear, so the text stays one line.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith ("{\"tarnwellRecipe\":1,"));
    EXPECT_TRUE (RecipeText::isMarked (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    EXPECT_FALSE (text.contains (juce::SystemStats::getLogonName()));
    EXPECT_FALSE (text.contains (juce::SystemStats::getComputerName()));
    EXPECT_FALSE (text.contains (juce::String (juce::Time::getCurrentTime().getYear())));
    // Under 2 KiB, well inside the 16384-byte limit the reader enforces.
    EXPECT_LT (text.getNumBytesAsUTF8(), 2048u);
}

namespace
{
    struct BadCase
    {
        const char* name;
        std::function<std::string (std::string)> damage;
        const char* message;
    };

    // Replaces the first occurrence only. A piece missing from the good text is a failure here, so
    // no case can pass by leaving the text undamaged.
    std::string replaced (std::string text, const std::string& from, const std::string& to)
    {
        const auto at = text.find (from);
        EXPECT_NE (at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace (at, from.size(), to);
    }

    // Most insertions keep the text valid JSON by handing the old value to a new key: "lowCut":v
    // becomes "lowCut":1.5,"was":v, so only the named field is wrong.
    const BadCase badCases[] = {
        {"a missing field", [] (std::string t) { return replaced (t, ",\"bits\":16", ""); },
         "\"output.bits\" is missing"},
        {"a missing object", [] (std::string t) { return replaced (t, "\"software\"", "\"softwire\""); },
         "\"software\" is missing"},
        {"a number as text", [] (std::string t) { return replaced (t, "\"bits\":16", "\"bits\":\"16\""); },
         "\"output.bits\" must be a whole number from 16 to 32, not \"16\""},
        {"text as a number",
         [] (std::string t) { return replaced (t, "\"preset\":\"", "\"preset\":1,\"x\":\""); },
         "\"preset\" must be text, not 1"},
        {"an object as a number",
         [] (std::string t) { return replaced (t, "\"lowCut\":", "\"lowCut\":{},\"was\":"); },
         "\"positions.lowCut\" must be a number, not {}"},
        {"true as a number",
         [] (std::string t) { return replaced (t, "\"channels\":2", "\"channels\":true"); },
         "\"source.channels\" must be a whole number from 1 to 256"},
        {"a position above 1",
         [] (std::string t) { return replaced (t, "\"lowCut\":", "\"lowCut\":1.5,\"was\":"); },
         "\"positions.lowCut\" must be a position from 0 to 1, not 1.5"},
        {"a position below 0",
         [] (std::string t) { return replaced (t, "\"quality\":", "\"quality\":-0.01,\"was\":"); },
         "\"positions.quality\" must be a position from 0 to 1, not -0.01"},
        {"a selection backwards",
         [] (std::string t) { return replaced (t, "\"start\":0.1", "\"start\":0.9"); },
         "\"selection\" must have 0 <= start <= end <= 1"},
        {"a ceiling above 0",
         [] (std::string t) { return replaced (t, "\"ceilingDbtp\":-1.3", "\"ceilingDbtp\":2"); },
         "\"output.ceilingDbtp\" must be from -3 to 0 dBTP"},
        {"an unknown target", [] (std::string t) { return replaced (t, "\"derived\"", "\"loud\""); },
         "\"output.target.kind\" must be off, streaming, apple, broadcast, custom or derived"},
        {"a custom target out of range",
         [] (std::string t) {
             // This text must match the example recipe's derived target exactly, key order and
             // digits included, or replaced reports it missing.
             return replaced (t, "\"kind\":\"derived\",\"lufs\":-13.737251908826",
                              "\"kind\":\"custom\",\"lufs\":-3");
         },
         "\"output.target.lufs\" must be from -30 to -5 LUFS"},
        {"a rate not offered",
         [] (std::string t) { return replaced (t, "\"rate\":48000", "\"rate\":50000"); },
         "\"output.rate\" must be 44100, 48000, 88200, 96000 or null, not 50000"},
        {"float FLAC", [] (std::string t) { return replaced (t, "\"bits\":16", "\"bits\":32"); },
         "\"output.bits\" must be 16 or 24 for FLAC, not 32"},
        {"a name with its folder",
         [] (std::string t) { return replaced (t, "\"name\":\"", "\"name\":\"/home/me/"); },
         "\"source.name\" must be a file name without its folder"},
        {"a short hash", [] (std::string t) { return replaced (t, "\"sha256\":\"0123", "\"sha256\":\""); },
         "\"source.sha256\" must be 64 lowercase hex digits"},
        {"a newer form",
         [] (std::string t) { return replaced (t, "\"tarnwellRecipe\":1", "\"tarnwellRecipe\":2"); },
         "version 2, newer than this Tarnwell reads (1)"},
        {"not JSON", [] (std::string t) { return t.substr (0, t.size() / 2); },
         "the recipe is not a JSON object"},
        {"a JSON array", [] (std::string) { return std::string ("[1,2]"); },
         "the recipe is not a JSON object"},
        {"a megabyte",
         [] (std::string t)
         { return replaced (t, "\"preset\":\"", "\"preset\":\"" + std::string (1 << 20, 'a')); },
         "bytes long; a recipe has at most 16384"},
        {"invalid UTF-8", [] (std::string t) { return replaced (t, "Br", "B\xff\xfe"); }, "not UTF-8 text"},
        {"a zero byte", [] (std::string t) { return replaced (t, "Br", std::string ("B\0", 2)); },
         "not UTF-8 text"},
        {"deep nesting",
         [] (std::string t) { return replaced (t, "\"selection\":", "\"selection\":[[[[[]]]]],\"x\":"); },
         "nested deeper than a recipe"},
        {"deep nesting after a single-quoted string of closing braces",
         [] (std::string t)
         {
             // 4000 closing braces inside a single-quoted string, then 4000 nested brackets. The
             // braces in the string must not count against the depth, and the real nesting must
             // still be refused.
             return replaced (t, "\"selection\":",
                              "\"x\":'" + std::string (4000, '}') + "',\"y\":" + std::string (4000, '[') +
                                  std::string (4000, ']') + ",\"selection\":");
         },
         "nested deeper than a recipe"},
        {"deep nesting after a string with an escaped quote",
         [] (std::string t)
         { return replaced (t, "\"selection\":", "\"x\":'\\'}}}}',\"y\":[[[[[]]]]],\"selection\":"); },
         "nested deeper than a recipe"},
        {"an escape sequence in the source's name",
         [] (std::string t) { return replaced (t, "\"name\":\"", "\"name\":\"\\u001b[2J"); },
         "\"source.name\" holds the control character U+001B"},
        {"a carriage return in the preset's name",
         [] (std::string t) { return replaced (t, "\"preset\":\"", "\"preset\":\"\r"); },
         "\"preset\" holds the control character U+000D"},
        {"a C1 control in a software version",
         [] (std::string t) { return replaced (t, "\"tarnwell\":\"", "\"tarnwell\":\"\\u009b2J"); },
         "\"software.tarnwell\" holds the control character U+009B"},
        {"a number of many digits",
         [] (std::string t)
         { return replaced (t, "\"length\":", "\"length\":99999999999999999999999,\"x\":"); },
         "a number of more than 17 digits"},
        {"a huge exponent",
         [] (std::string t) { return replaced (t, "\"lowCut\":", "\"lowCut\":1e-9999999999,\"x\":"); },
         "an exponent of more than 3 digits"},
    };
} // namespace

TEST (RecipeText, RefusesDamagedRecipesNamingTheField)
{
    // One good text is written once, and each case damages its own copy, since damage takes the
    // string by value.
    const auto good = written (test::exampleRecipe());
    for (const auto& c : badCases)
    {
        SCOPED_TRACE (c.name);
        Recipe read;
        const auto result = readText (c.damage (good), read);
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << result.getErrorMessage();
        EXPECT_TRUE (read == Recipe()) << "a refused recipe leaves the record alone";
    }
}

TEST (RecipeText, TellsARecipeFromAnyOtherComment)
{
    const std::string other = "mastered by hand, 2024";
    EXPECT_FALSE (RecipeText::isMarked (other.data(), other.size()));
    const std::string damaged = "{\"tarnwellRecipe\":";
    // A text cut right after the opening key is still marked, so being marked does not depend on
    // the rest of the text parsing.
    EXPECT_TRUE (RecipeText::isMarked (damaged.data(), damaged.size()));
}

} // namespace tarnwell
