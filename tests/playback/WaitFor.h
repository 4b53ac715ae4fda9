#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tarnwell::test
{

/** Waits up to ten seconds for condition, which another thread makes true;
    returns whether it came true. */
inline bool waitFor (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

} // namespace tarnwell::test
