/*
 * Turns a Recipe into compact JSON and back. Writing builds objects with keys in a fixed order,
 * the version marker first, and numbers in their shortest round-trip form. Reading checks, in
 * order, the size, the absence of NUL, UTF-8 validity and the nesting and digit limits, before
 * JUCE's parser sees the text. The parsed object is then read through Fields, which share one
 * problem string across the root and every nested object. The first failure names its member's
 * path and turns every later read into a no-op. The caller's Recipe is assigned only when no
 * problem was recorded.
 */
#include "audiofiles/RecipeText.h"

#include "common/OutputFileTypes.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace tarnwell
{

namespace
{
    //==============================================================================
    // Writing

    juce::String number (double value)
    {
        // to_chars without a format gives the shortest text that reads back as the same double,
        // for example 0.1 gives "0.1". 32 characters hold the longest such form.
        std::array<char, 32> digits{};
        const auto written = std::to_chars (digits.data(), digits.data() + digits.size(), value);
        return juce::String (digits.data(), (size_t) (written.ptr - digits.data()));
    }

    /** A JSON string: quotes, backslashes and control characters escaped, the
        rest kept as UTF-8, so that a name in any script reads as itself. */
    juce::String quoted (const juce::String& text)
    {
        juce::String out ("\"");
        for (auto p = text.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c == '"' || c == '\\')
                out << "\\" << juce::String::charToString (c);
            else if (c < 0x20 || c == 0x7f)
                out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
            else
                out << juce::String::charToString (c);
        }
        return out + "\"";
    }

    /** Members in the order they are added. */
    class ObjectText final
    {
    public:
        ObjectText& add (const char* key, const juce::String& valueText)
        {
            // The first member opens the object and each later one is preceded by a comma; done()
            // closes it.
            text << (text.isEmpty() ? "{" : ",") << "\"" << key << "\":" << valueText;
            return *this;
        }

        juce::String done() const { return text + "}"; }

    private:
        juce::String text;
    };

    // Indexed by the DitherMode value when writing and mapped back by position when reading, so
    // this order is the mapping in both directions.
    const std::array<const char*, 3> ditherNames{"auto", "on", "off"};

    /** A custom kind with its own tolerance is derived (an album track's share). */
    juce::String kindName (const LoudnessTarget& target)
    {
        if (target.getKind() != LoudnessTarget::Kind::custom)
            return target.describe();
        // A custom target equal to a fresh custom one at the same loudness is written as "custom";
        // one with any other tolerance is written as "derived".
        return LoudnessTarget::custom (target.getLufs()) == target ? "custom" : "derived";
    }

    juce::String targetText (const LoudnessTarget& target)
    {
        ObjectText object;
        object.add ("kind", quoted (kindName (target)));
        // An off target writes only its kind.
        if (!target.isOff())
            object.add ("lufs", number (target.getLufs()))
                .add ("toleranceLu", number (target.getToleranceLu()));
        return object.done();
    }

    juce::String outputText (const OutputSettings& output)
    {
        return ObjectText()
            .add ("ceilingDbtp", output.ceilingDbtp.has_value() ? number (*output.ceilingDbtp) : "null")
            .add ("target", targetText (output.target))
            .add ("dither", quoted (ditherNames[(size_t) output.dither]))
            .add ("rate", output.outputRate.has_value() ? juce::String (*output.outputRate) : "null")
            .add ("format", quoted (OutputFileTypes::nameOf (output.format)))
            .add ("bits", juce::String (output.bitsPerSample))
            .done();
    }

    juce::String softwareText (const SoftwareVersions& software)
    {
        return ObjectText()
            .add ("tarnwell", quoted (software.tarnwell))
            .add ("libsoxr", quoted (software.libsoxr))
            .add ("libebur128", quoted (software.libebur128))
            .add ("libmpg123", quoted (software.libmpg123))
            .add ("libFLAC", quoted (software.libflac))
            .done();
    }

    juce::String positionsText (const ParameterValues& positions)
    {
        ObjectText object;
        // Keys follow parameterKeys' order, one per position.
        for (size_t i = 0; i < positions.size(); ++i)
            object.add (parameterKeys[i], number ((double) positions[i]));
        return object.done();
    }

    juce::String sourceText (const RecipeSource& source)
    {
        return ObjectText()
            .add ("name", quoted (source.fileName))
            .add ("length", juce::String (source.length))
            .add ("sampleRate", number (source.sampleRate))
            .add ("channels", juce::String (source.channels))
            .add ("sha256", quoted (source.sha256))
            .done();
    }

    //==============================================================================
    // Reading

    /** The deepest nesting a recipe has (the target inside the output). */
    constexpr int maximumDepth = 3;

    /** Enough for any double written with the fewest digits; more could
        overflow the parser's integer reading. */
    constexpr int maximumDigits = 17;

    /** Exponents of ours have at most three digits; more could overflow the parser's. */
    constexpr int maximumExponentDigits = 3;

    /** What the JSON parser must never meet: nesting deeper than a recipe's,
        and runs of digits longer than a number of ours. Strings are read as
        JUCE's parser reads them: between two double or two single quotes, a
        backslash taking the character after it, so that no bracket the parser
        sees is skipped as text. */
    juce::Result checkShape (std::string_view text)
    {
        // The state is the bracket depth, the length of the current digit run, whether that run is
        // an exponent, the open quote character (0 outside a string) and whether the last
        // character in a string was a backslash.
        int depth = 0;
        int digits = 0;
        bool inExponent = false;
        char quote = 0;
        bool escaped = false;
        for (const char c : text)
        {
            if (quote != 0)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == quote)
                    quote = 0;
                continue;
            }
            // Every run of digits is counted separately, because any other character resets the
            // count; "12.34" is two runs of two digits each.
            if (c >= '0' && c <= '9')
            {
                // Leading zeros carry no value: 0.0006014031800441444 has 16 digits that count.
                if (digits > 0 || c != '0')
                    ++digits;
                if (digits > (inExponent ? maximumExponentDigits : maximumDigits))
                    return juce::Result::fail (inExponent ? "it holds an exponent of more than 3 digits"
                                                          : "it holds a number of more than 17 digits");
                continue;
            }
            digits = 0;
            // An 'e' or 'E' starts an exponent, and one following sign keeps it. In "1e+308" the
            // 308 is checked against the 3-digit limit, while "1e1000" fails.
            inExponent = c == 'e' || c == 'E' || (inExponent && (c == '+' || c == '-'));
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '{' || c == '[')
                ++depth;
            else if (c == '}' || c == ']')
                --depth;
            // The root object is depth 1, output is 2 and target is 3, so any fourth level of
            // brackets fails here.
            if (depth > maximumDepth)
                return juce::Result::fail ("it is nested deeper than a recipe");
        }
        return juce::Result::ok();
    }

    /** Reads the members of one JSON object; the first problem is kept, named
        by the member's path ("output.target.lufs"), and later reads do nothing. */
    class Fields final
    {
    public:
        // members and error are references. The value must outlive this Fields, and every Fields
        // made by object() writes into the same problem string.
        Fields (const juce::var& value, juce::String objectPath, juce::String& problem)
            : members (value)
            , path (std::move (objectPath))
            , error (problem)
        {
        }

        bool ok() const { return error.isEmpty(); }

        void fail (const char* key, const juce::String& what)
        {
            // Only the first problem is kept, so the message names the earliest member that
            // failed.
            if (ok())
                error = "\"" + nameOf (key) + "\" " + what;
        }

        /** The member, or nothing (a problem) when it is missing. */
        const juce::var* get (const char* key)
        {
            if (!ok())
                return nullptr;
            // getDynamicObject is never null here: read() accepts only a root object, and object()
            // substitutes an empty object for anything that is not one.
            const auto* member = members.getDynamicObject()->getProperties().getVarPointer (key);
            if (member == nullptr)
                fail (key, "is missing");
            return member;
        }

        bool isNull (const char* key)
        {
            const auto* member = get (key);
            return member != nullptr && member->isVoid();
        }

        std::optional<double> number (const char* key)
        {
            const auto* member = get (key);
            if (member == nullptr)
                return std::nullopt;
            // Whole and fractional numbers are both accepted, while text, booleans, null and
            // non-finite values fail.
            if (!(member->isInt() || member->isInt64() || member->isDouble()) ||
                !std::isfinite ((double) *member))
            {
                fail (key, "must be a number, not " + shown (*member));
                return std::nullopt;
            }
            return (double) *member;
        }

        /** A whole number from lowest to highest. */
        std::optional<juce::int64> integer (const char* key, juce::int64 lowest, juce::int64 highest)
        {
            const auto* member = get (key);
            if (member == nullptr)
                return std::nullopt;
            // Only whole numbers pass, and only inside [lowest, highest]; for example, a rate of
            // 22050 fails against 44100 to 96000.
            if (!(member->isInt() || member->isInt64()) || (juce::int64) *member < lowest ||
                (juce::int64) *member > highest)
            {
                fail (key, "must be a whole number from " + juce::String (lowest) + " to " +
                               juce::String (highest) + ", not " + shown (*member));
                return std::nullopt;
            }
            return (juce::int64) *member;
        }

        std::optional<juce::String> text (const char* key)
        {
            const auto* member = get (key);
            if (member == nullptr)
                return std::nullopt;
            if (!member->isString())
            {
                fail (key, "must be text, not " + shown (*member));
                return std::nullopt;
            }
            const auto value = member->toString();
            // A control character in any text member fails the read here, so none reaches the
            // Recipe.
            if (const auto control = firstControlCharacter (value); control != 0)
            {
                fail (key, "holds the control character U+" +
                               juce::String::toHexString ((int) control).toUpperCase().paddedLeft ('0', 4) +
                               ", which would reach a terminal as a command");
                return std::nullopt;
            }
            return value;
        }

        /** The first character of text that a terminal takes as a command (C0
            but the tab, DEL, C1), or 0 when there is none. */
        static juce::juce_wchar firstControlCharacter (const juce::String& value)
        {
            for (auto p = value.getCharPointer(); !p.isEmpty();)
                if (const auto c = p.getAndAdvance(); (c < 0x20 && c != '\t') || (c >= 0x7f && c <= 0x9f))
                    return c;
            return 0;
        }

        Fields object (const char* key)
        {
            // A shared empty object stands in for a missing or non-object member, so a nested
            // Fields can still be built. Every read on it does nothing, because the problem is
            // already set.
            static const juce::var empty (new juce::DynamicObject());
            const auto* member = get (key);
            // JUCE takes arrays for objects too.
            if (member != nullptr && member->getDynamicObject() == nullptr)
                fail (key, "must be an object, not " + shown (*member));
            // The nested path extends this one, for example "output" followed by "target" gives
            // "output.target".
            return Fields (ok() ? *member : empty, nameOf (key), error);
        }

        static juce::String shown (const juce::var& value)
        {
            const auto text = juce::JSON::toString (value, true);
            // Long values are cut to their first 40 characters followed by "..." in error
            // messages.
            return text.length() > 40 ? text.substring (0, 40) + "..." : text;
        }

    private:
        juce::String nameOf (const char* key) const { return path.isEmpty() ? key : path + "." + key; }

        const juce::var& members;
        const juce::String path;
        juce::String& error;
    };

    SoftwareVersions readSoftware (Fields fields)
    {
        SoftwareVersions software;
        // A missing or non-text version reads as empty, with the problem recorded.
        software.tarnwell = fields.text ("tarnwell").value_or ("");
        software.libsoxr = fields.text ("libsoxr").value_or ("");
        software.libebur128 = fields.text ("libebur128").value_or ("");
        software.libmpg123 = fields.text ("libmpg123").value_or ("");
        software.libflac = fields.text ("libFLAC").value_or ("");
        return software;
    }

    ParameterValues readPositions (Fields fields)
    {
        ParameterValues positions{};
        for (size_t i = 0; i < positions.size(); ++i)
        {
            const auto value = fields.number (parameterKeys[i]);
            // Each position must lie in [0, 1] and is stored as a float; for example, 1.2 fails
            // with the key's name in the message.
            if (value.has_value() && !(*value >= 0.0 && *value <= 1.0))
                fields.fail (parameterKeys[i], "must be a position from 0 to 1, not " + number (*value));
            positions[i] = (float) value.value_or (0.0);
        }
        return positions;
    }

    // Takes the parent's Fields, because "selection" is a member of the root and may be null. A
    // missing member fails inside isNull, and the ok() test then returns nothing.
    std::optional<RecipeSelection> readSelection (Fields& fields)
    {
        if (fields.isNull ("selection") || !fields.ok())
            return std::nullopt;

        auto range = fields.object ("selection");
        const auto start = range.number ("start").value_or (0.0);
        const auto end = range.number ("end").value_or (1.0);
        // Written as a negation so that any pair outside the order fails, for example start 0.6
        // with end 0.4.
        if (!(start >= 0.0 && start <= end && end <= 1.0))
            fields.fail ("selection",
                         "must have 0 <= start <= end <= 1, not " + number (start) + " to " + number (end));
        return RecipeSelection{start, end};
    }

    LoudnessTarget readTarget (Fields fields)
    {
        const auto kind = fields.text ("kind").value_or ("");
        if (!fields.ok())
            return {};
        // A named kind is taken as it stands, and any lufs or toleranceLu members beside it are
        // not read.
        if (const auto named = LoudnessTarget::named (kind))
            return *named;

        const auto lufs = fields.number ("lufs").value_or (0.0);
        if (kind == "custom")
        {
            // LoudnessTarget::custom returns nothing for a loudness it refuses, and that case
            // becomes the problem reported.
            if (const auto custom = LoudnessTarget::custom (lufs))
                return *custom;
            fields.fail ("lufs", "must be from -30 to -5 LUFS for a custom target, not " + number (lufs));
            return {};
        }
        if (kind == "derived")
        {
            const auto tolerance = fields.number ("toleranceLu").value_or (0.0);
            // A derived target needs its loudness in [-70, 0] and its tolerance in (0, 5]; a
            // tolerance of 0 fails.
            if (!(lufs >= -70.0 && lufs <= 0.0))
                fields.fail ("lufs", "must be from -70 to 0 LUFS, not " + number (lufs));
            if (!(tolerance > 0.0 && tolerance <= 5.0))
                fields.fail ("toleranceLu", "must be above 0 and at most 5 LU, not " + number (tolerance));
            return LoudnessTarget::derived (lufs, tolerance);
        }
        fields.fail ("kind", "must be off, streaming, apple, broadcast, custom or derived, not " +
                                 Fields::shown (kind));
        return {};
    }

    OutputSettings readOutput (Fields fields)
    {
        OutputSettings output;

        // A null ceiling means no ceiling. A number must pass isValidCeiling, and a missing member
        // fails inside isNull.
        if (fields.isNull ("ceilingDbtp"))
            output.ceilingDbtp.reset();
        else if (const auto ceiling = fields.number ("ceilingDbtp"))
        {
            if (!OutputSettings::isValidCeiling (*ceiling))
                fields.fail ("ceilingDbtp", "must be from -3 to 0 dBTP or null, not " + number (*ceiling));
            output.ceilingDbtp = *ceiling;
        }

        // The target reads through its own Fields, so its problems are named "output.target.…".
        output.target = readTarget (fields.object ("target"));

        const auto dither = fields.text ("dither").value_or ("");
        const auto found = std::find (ditherNames.begin(), ditherNames.end(), dither);
        if (found == ditherNames.end())
            fields.fail ("dither", "must be auto, on or off, not " + Fields::shown (dither));
        else
            output.dither = (DitherMode) std::distance (ditherNames.begin(), found);

        // A rate must first be a whole number from 44100 to 96000 and then one of the output
        // rates. For example, 50000 passes the range and fails the second test.
        if (!fields.isNull ("rate"))
        {
            const auto rate = fields.integer ("rate", 44100, 96000);
            if (rate.has_value() && !OutputSettings::isOutputRate ((int) *rate))
                fields.fail ("rate",
                             "must be 44100, 48000, 88200, 96000 or null, not " + juce::String (*rate));
            output.outputRate = (int) rate.value_or (44100);
        }

        const auto formatName = fields.text ("format").value_or ("");
        if (const auto format = OutputFileTypes::fromName (formatName))
            output.format = *format;
        else
            fields.fail ("format", "must be wav, aiff or flac, not " + Fields::shown (formatName));

        // A bit depth from 16 to 32 is then checked against the format, and 32-bit float cannot be
        // combined with dither set to on.
        output.bitsPerSample = (int) fields.integer ("bits", 16, 32).value_or (24);
        if (!OutputFileTypes::supports (output.format, output.bitsPerSample))
            fields.fail ("bits", "must be 16 or 24 for " + OutputFileTypes::labelOf (output.format) +
                                     ", not " + juce::String (output.bitsPerSample));
        if (output.bitsPerSample == 32 && output.dither == DitherMode::on)
            fields.fail ("dither", "cannot be on for 32-bit float");
        return output;
    }

    bool isSha256 (const juce::String& text)
    {
        // Exactly 64 characters, all lowercase; any uppercase hex digit fails.
        return text.length() == 64 && text.containsOnly ("0123456789abcdef");
    }

    RecipeSource readSource (Fields fields)
    {
        RecipeSource source;
        source.fileName = fields.text ("name").value_or ("");
        if (fields.ok() && (source.fileName.isEmpty() || source.fileName.containsChar ('/')))
            fields.fail ("name",
                         "must be a file name without its folder, not " + Fields::shown (source.fileName));
        // The length may be anything from 0 to the largest int.
        source.length = fields.integer ("length", 0, std::numeric_limits<int>::max()).value_or (0);
        source.sampleRate = fields.number ("sampleRate").value_or (0.0);
        // Rates above 0 and up to 10 MHz are accepted.
        if (fields.ok() && !(source.sampleRate > 0.0 && source.sampleRate <= 10'000'000.0))
            fields.fail ("sampleRate", "must be a rate in Hz above 0, not " + number (source.sampleRate));
        source.channels = (int) fields.integer ("channels", 1, 256).value_or (1);
        source.sha256 = fields.text ("sha256").value_or ("");
        if (fields.ok() && !isSha256 (source.sha256))
            fields.fail ("sha256", "must be 64 lowercase hex digits, not " + Fields::shown (source.sha256));
        return source;
    }
} // namespace

juce::String RecipeText::write (const Recipe& recipe)
{
    // The version marker is the first member, and the rest follow in a fixed order, so the same
    // Recipe always writes the same text.
    return ObjectText()
        .add (marker, juce::String (currentVersion))
        .add ("software", softwareText (recipe.software))
        .add ("preset", quoted (recipe.presetName))
        .add ("positions", positionsText (recipe.positions))
        .add ("selection", recipe.selection.has_value() ? ObjectText()
                                                              .add ("start", number (recipe.selection->start))
                                                              .add ("end", number (recipe.selection->end))
                                                              .done()
                                                        : juce::String ("null"))
        .add ("output", outputText (recipe.output))
        .add ("source", sourceText (recipe.source))
        .done();
}

bool RecipeText::isMarked (const void* data, size_t size)
{
    const std::string_view text (static_cast<const char*> (data), size);
    // A plain search for the marker in quotes anywhere in the bytes, with no parsing; read()
    // decides whether the text is a recipe.
    return text.find (std::string ("\"") + marker + "\"") != std::string_view::npos;
}

juce::Result RecipeText::read (const void* data, size_t size, Recipe& recipe)
{
    const std::string_view bytes (static_cast<const char*> (data), size);
    // The size is checked before anything scans the bytes, so an oversized block is refused
    // without being read.
    if (size > maximumBytes)
        return juce::Result::fail ("the recipe is " + juce::String ((juce::int64) size) +
                                   " bytes long; a recipe has at most " + juce::String ((int) maximumBytes));
    // An embedded NUL fails as well as invalid UTF-8, and both are tested before the text is
    // turned into a juce::String.
    if (bytes.find ('\0') != std::string_view::npos ||
        !juce::CharPointer_UTF8::isValidString (bytes.data(), (int) size))
        return juce::Result::fail ("the recipe is not UTF-8 text");
    if (const auto shape = checkShape (bytes); shape.failed())
        return juce::Result::fail ("the recipe is not one Tarnwell writes: " + shape.getErrorMessage());

    juce::var root;
    if (const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (bytes.data(), (int) size), root);
        parsed.failed() || root.getDynamicObject() == nullptr)
        return juce::Result::fail ("the recipe is not a JSON object" +
                                   (parsed.failed() ? ": " + parsed.getErrorMessage() : juce::String()));

    juce::String problem;
    Fields fields (root, {}, problem);
    // A missing or non-positive version is recorded as a problem and the later reads do nothing,
    // while a version newer than currentVersion fails at once with its own message.
    const auto version = fields.integer (marker, 1, std::numeric_limits<int>::max());
    if (version.has_value() && *version > currentVersion)
        return juce::Result::fail ("the recipe's form is version " + juce::String (*version) +
                                   ", newer than this Tarnwell reads (" + juce::String (currentVersion) +
                                   ")");

    // Everything is read into a local Recipe, so the caller's recipe is left unchanged by any
    // failure.
    Recipe read;
    read.software = readSoftware (fields.object ("software"));
    read.presetName = fields.text ("preset").value_or ("");
    read.positions = readPositions (fields.object ("positions"));
    read.selection = readSelection (fields);
    read.output = readOutput (fields.object ("output"));
    read.source = readSource (fields.object ("source"));

    // The problem already carries the member's quoted path, for example "output.target.lufs"
    // followed by the reason.
    if (!fields.ok())
        return juce::Result::fail ("the recipe's field " + problem);
    recipe = read;
    return juce::Result::ok();
}

} // namespace tarnwell
