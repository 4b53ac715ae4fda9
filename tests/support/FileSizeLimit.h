#pragma once

#include <csignal>
#include <sys/resource.h>

namespace tarnwell::test
{

/** While it exists, file writes past limitBytes fail (EFBIG) in this process and
    in the programs it starts, as on a disk that fills up mid-write; even root
    cannot write past it. */
class FileSizeLimit final
{
public:
    explicit FileSizeLimit (rlim_t limitBytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limited = previous;
        limited.rlim_cur = limitBytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous{};
    void (*previousHandler) (int) = nullptr;
};

} // namespace tarnwell::test
