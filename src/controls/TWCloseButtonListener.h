#pragma once

namespace tarnwell
{

class TWCloseButton;

/** Told when a TWCloseButton is pressed. */
class TWCloseButtonListener
{
public:
    virtual ~TWCloseButtonListener() = default;

    /** Called on the press, before the release. */
    virtual void closeButtonClicked (TWCloseButton* button) { (void) button; }
};

} // namespace tarnwell
