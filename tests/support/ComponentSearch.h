#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarnwell::test
{

/** The first child of parent, at any depth, of type T that matches. */
template <typename T>
T* findChild (juce::Component& parent, const std::function<bool (T&)>& matches = {})
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<T*> (child); typed != nullptr && (!matches || matches (*typed)))
            return typed;
        if (auto* found = findChild<T> (*child, matches))
            return found;
    }
    return nullptr;
}

} // namespace tarnwell::test
