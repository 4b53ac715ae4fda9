#pragma once

namespace tarnwell
{

/** tarnwell-master's exit status, shared by the one-file and the set form. */
enum ExitStatus
{
    success = 0,
    failure = 1,
    usageError = 2
};

} // namespace tarnwell
