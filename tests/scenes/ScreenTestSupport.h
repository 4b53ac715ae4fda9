#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace juce
{
// JUCE's own message pump step; the dispatch loops it offers are unavailable
// without modal loops, and a few widgets (a text editor's Return key) post messages.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tarnwell::test
{

/** Delivers the messages posted so far on the message thread. */
inline void deliverPostedMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** A mouse event at position (in target's coordinates), as the mouse source reports it. */
inline juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<int> position)
{
    const auto now = juce::Time::getCurrentTime();
    const auto point = position.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), point,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &target, &target, now, point, now, 1, false);
}

/** Presses the mouse at a point of root the way the window would: the innermost
    component there that takes clicks gets the press. Returns that component. */
inline juce::Component* pressAt (juce::Component& root, juce::Point<int> position)
{
    auto* target = root.getComponentAt (position);
    if (target != nullptr)
        target->mouseDown (mouseEventAt (*target, target->getLocalPoint (&root, position)));
    return target;
}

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
