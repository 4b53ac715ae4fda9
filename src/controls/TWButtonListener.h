#pragma once

namespace tarnwell
{

class TWButton;

/** Told when a TWButton is pressed. */
class TWButtonListener
{
public:
    virtual ~TWButtonListener() = default;

    /** Called on the press, before the release, also for a disabled button:
        listeners that must ignore disabled buttons check isEnabled() themselves. */
    virtual void buttonClicked (TWButton* button) { (void) button; }
};

} // namespace tarnwell
