// Feeds arbitrary bytes to the presets reader as the presets file, then saves and
// reads the list back: whatever the file held, what the program writes must read
// back as the same list.
#include "common/DiagnosticLog.h"
#include "presets/PresetLibrary.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto home = []
    {
        tarnwell::DiagnosticLog::setSink ([] (const std::string&, bool) {});
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tarnwell-fuzz-presets-" + juce::String ((int) getpid()));
        folder.getChildFile ("Orlent/Tarnwell").createDirectory();
        return folder;
    }();

    const auto file = home.getChildFile ("Orlent/Tarnwell/presets.xml");
    file.deleteFile();
    file.create();
    file.appendData (data, size);

    tarnwell::PresetLibrary library;
    library.load (home);
    library.save();

    tarnwell::PresetLibrary reread;
    reread.load (home);
    if (reread.size() != library.size() || reread.toFileText() != library.toFileText())
        std::abort();

    return 0;
}
