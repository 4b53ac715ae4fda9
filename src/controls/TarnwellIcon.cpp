/*
 * Builds the application's logo from SVG text held in the source. The text is parsed when the
 * component is constructed into a Drawable child, scaled by logoScale, on a 400 by 400 component.
 */
#include "controls/TarnwellIcon.h"

namespace tarnwell
{

const char* const TarnwellIcon::logoSvg = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="400" height="400" viewBox="0 0 400 400">
  <path fill="#999999" fill-opacity="0.8863" fill-rule="evenodd"
        d="M 10 200 A 190 190 0 1 0 390 200 A 190 190 0 1 0 10 200 Z
           M 20 200 A 180 180 0 1 0 380 200 A 180 180 0 1 0 20 200 Z"/>
  <path fill="#FFFFFF" d="M 200 82 L 302 139 L 200 196 L 98 139 Z"/>
  <path fill="#999999" d="M 98 149 L 196 204 L 196 320 L 98 265 Z"/>
  <path fill="#CCCCCC" d="M 204 204 L 302 149 L 302 265 L 204 320 Z"/>
  <path fill="none" stroke="#FFFFFF" stroke-width="3" stroke-linejoin="round"
        d="M 200 78 L 306 137 L 306 267 L 200 326 L 94 267 L 94 137 Z"/>
</svg>
)svg";

TarnwellIcon::TarnwellIcon()
{
    setSize (400, 400);

    // If parsing or the conversion fails, logo stays null and the component draws nothing instead
    // of failing.
    if (const auto svg = juce::XmlDocument::parse (logoSvg))
        logo = juce::Drawable::createFromSVG (*svg);

    if (logo != nullptr)
    {
        // The SVG's viewBox is 400 by 400 like the component, so a logoScale of 1 would fill it
        // exactly.
        logo->setTransform (juce::AffineTransform::scale (logoScale));
        addAndMakeVisible (*logo);
    }
}

TarnwellIcon::~TarnwellIcon() = default;

} // namespace tarnwell
