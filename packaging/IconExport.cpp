// Writes the application's logo for the desktop's icon theme: the SVG document the
// logo component draws, and PNG renderings of it at the given sizes, drawn by the
// same renderer as the window, so the menu shows exactly the logo on screen.
//
//   tarnwell-icon-export FOLDER SIZE...   writes FOLDER/tarnwell.svg and FOLDER/SIZE.png
#include "controls/TarnwellIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
bool writeSvg (const juce::File& file)
{
    return file.replaceWithText (tarnwell::TarnwellIcon::logoSvg, false, false, "\n");
}

bool writePng (const juce::Drawable& logo, int size, const juce::File& file)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (image);
        logo.drawWithin (g, juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size),
                         juce::RectanglePlacement::centred, 1.0f);
    }

    juce::MemoryOutputStream png;
    if (!juce::PNGImageFormat().writeImageToStream (image, png))
        return false;
    return file.replaceWithData (png.getData(), png.getDataSize());
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::cerr << "usage: tarnwell-icon-export FOLDER SIZE...\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (!folder.createDirectory() || !writeSvg (folder.getChildFile ("tarnwell.svg")))
    {
        std::cerr << "cannot write " << folder.getFullPathName() << "/tarnwell.svg\n";
        return 1;
    }

    const auto svg = juce::XmlDocument::parse (tarnwell::TarnwellIcon::logoSvg);
    const auto logo = svg != nullptr ? juce::Drawable::createFromSVG (*svg) : nullptr;
    if (logo == nullptr)
    {
        std::cerr << "the logo is not a readable SVG document\n";
        return 1;
    }

    for (int i = 2; i < argc; ++i)
    {
        const int size = juce::String (argv[i]).getIntValue();
        const auto file = folder.getChildFile (juce::String (size) + ".png");
        if (size <= 0 || !writePng (*logo, size, file))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}
