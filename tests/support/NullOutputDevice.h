#pragma once

#include "support/TestFiles.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tarnwell::test
{

/** While it exists, ALSA's default device is a null device called "Null output"
    that consumes blocks as fast as a core allows: HOME points to a folder whose
    .asoundrc says so, and ALSA's cached configuration is dropped so that it
    reads that file. */
class NullOutputDevice final
{
public:
    NullOutputDevice()
    {
        home.file (".asoundrc")
            .replaceWithText ("pcm.!default { type null hint { show on description \"Null output\" } }\n");

        if (const char* previous = std::getenv ("HOME"))
            previousHome = previous;

        setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);
        snd_config_update_free_global();
    }

    ~NullOutputDevice()
    {
        if (previousHome.has_value())
            setenv ("HOME", previousHome->c_str(), 1);
        else
            unsetenv ("HOME");
        snd_config_update_free_global();
    }

private:
    TemporaryFolder home;
    std::optional<std::string> previousHome;
};

} // namespace tarnwell::test
