#pragma once

#include <memory>
#include <mutex>

namespace tarnwell
{

/** One shared_ptr that several threads read and replace. A reader gets its own
    reference, so whatever it holds stays alive after the slot moves on. The
    lock is held only for the copy of a pointer; no slot sits on the audio
    thread's path. (The standard atomic shared_ptr would do the same with a lock
    bit of its own, which the thread sanitizer cannot see.) */
template <typename Type>
class SharedSlot final
{
public:
    explicit SharedSlot (std::shared_ptr<Type> initial = {})
        : pointer (std::move (initial))
    {
    }

    /** Any thread. */
    std::shared_ptr<Type> load() const
    {
        const std::scoped_lock lock (mutex);
        return pointer;
    }

    /** Any thread. The old object is released outside the lock. */
    void store (std::shared_ptr<Type> newPointer)
    {
        {
            const std::scoped_lock lock (mutex);
            pointer.swap (newPointer);
        }
    }

private:
    mutable std::mutex mutex;
    std::shared_ptr<Type> pointer;
};

} // namespace tarnwell
