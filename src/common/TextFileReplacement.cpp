#include "common/TextFileReplacement.h"

namespace tarnwell
{

juce::Result TextFileReplacement::replaceContent (const juce::File& file, const juce::String& text)
{
    const auto cannot = [&file] (const juce::String& why)
    { return juce::Result::fail ("cannot write " + file.getFullPathName() + ": " + why); };

    juce::TemporaryFile temporary (file);
    const auto size = text.getNumBytesAsUTF8();
    {
        // Unbuffered: a buffered stream reports a short write of its last bytes
        // (a disk filling up) nowhere, while a direct write returns it.
        juce::FileOutputStream out (temporary.getFile(), 0);
        if (!out.openedOk())
            return cannot (out.getStatus().getErrorMessage());
        const bool written = out.write (text.toRawUTF8(), size);
        out.flush();
        if (out.getStatus().failed())
            return cannot (out.getStatus().getErrorMessage());
        if (!written)
            return cannot ("the disk may be full");
    }
    if (temporary.getFile().getSize() != (juce::int64) size)
        return cannot ("the disk may be full");
    if (!temporary.overwriteTargetFileWithTemporary())
        return cannot ("it could not be replaced");
    return juce::Result::ok();
}

} // namespace tarnwell
