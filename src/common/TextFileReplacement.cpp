#include "common/TextFileReplacement.h"

namespace tarnwell
{

bool TextFileReplacement::replaceContent (const juce::File& file, const juce::String& text)
{
    juce::TemporaryFile temporary (file);
    const auto size = text.getNumBytesAsUTF8();
    {
        // Unbuffered: a buffered stream reports a short write of its last bytes
        // (a disk filling up) nowhere, while a direct write returns it.
        juce::FileOutputStream out (temporary.getFile(), 0);
        if (!out.openedOk() || !out.write (text.toRawUTF8(), size))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.getFile().getSize() == (juce::int64) size &&
           temporary.overwriteTargetFileWithTemporary();
}

} // namespace tarnwell
