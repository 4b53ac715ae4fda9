#pragma once

namespace tarnwell
{

class TWKnob;

/** Told when the user turns a knob with the mouse; never for changes made in code. */
class TWKnobListener
{
public:
    virtual ~TWKnobListener() = default;

    /** Called on every drag event; read the new position with knob->getValue(). */
    virtual void knobValueChanged (TWKnob* knob) { (void) knob; }
};

} // namespace tarnwell
