/*
 * Wraps one POSIX descriptor of a unix-domain stream socket. Each socket is created non-blocking
 * and close-on-exec, so connect, accept and read return at once, while writes and readiness waits
 * are bounded by poll timeouts that retry after signals. Moving hands over the descriptor and
 * leaves -1 behind, so only one object closes it. A failure while connecting or setting up a
 * listener closes the socket again, so isOpen reports false afterwards.
 */
#include "app/UnixSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace tarnwell
{

namespace
{
    // Fails for an empty path or one that would not fit sun_path with its terminating zero; the
    // memset supplies that zero.
    bool makeAddress (const juce::File& file, sockaddr_un& address)
    {
        const auto path = file.getFullPathName().toStdString();
        if (path.empty() || path.size() > UnixSocket::maximumPathLength())
            return false;

        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;
        std::memcpy (address.sun_path, path.c_str(), path.size());
        return true;
    }

    int openSocket()
    {
        // Both flags are set at creation, so the descriptor is closed across exec in a child
        // process.
        return ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }

    bool waitFor (int descriptor, short events, int timeoutMs)
    {
        pollfd request{descriptor, events, 0};
        for (;;)
        {
            const auto result = ::poll (&request, 1, timeoutMs);
            // A signal interrupting poll restarts it with the full timeout; any other error, or a
            // timeout returning 0, counts as not ready.
            if (result >= 0 || errno != EINTR)
                return result > 0;
        }
    }
} // namespace

UnixSocket::~UnixSocket()
{
    close();
}

UnixSocket::UnixSocket (UnixSocket&& other) noexcept
    : descriptor (std::exchange (other.descriptor, -1))
{
}

UnixSocket& UnixSocket::operator= (UnixSocket&& other) noexcept
{
    // A move into itself is skipped, as close() would otherwise shut the descriptor before it is
    // taken over.
    if (this != &other)
    {
        close();
        descriptor = std::exchange (other.descriptor, -1);
    }
    return *this;
}

size_t UnixSocket::maximumPathLength()
{
    // One byte is kept for the terminating zero; with Linux's 108-byte sun_path this allows 107
    // characters.
    return sizeof (sockaddr_un::sun_path) - 1;
}

UnixSocket::ConnectResult UnixSocket::connectTo (const juce::File& file)
{
    // Any earlier connection is closed first, so a failed attempt leaves the socket closed.
    close();
    sockaddr_un address;
    if (!makeAddress (file, address))
        return ConnectResult::failed;

    descriptor = openSocket();
    if (descriptor < 0)
        return ConnectResult::failed;

    // Anything but immediate success, including EINPROGRESS from the non-blocking socket, goes to
    // the error branch below.
    if (::connect (descriptor, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0)
        return ConnectResult::connected;

    // errno is saved before close(), which may change it.
    const auto error = errno;
    close();
    // ENOENT means there is no socket file and ECONNREFUSED one that nobody serves; any other
    // error is reported as failed.
    return error == ECONNREFUSED || error == ENOENT ? ConnectResult::nobodyListens : ConnectResult::failed;
}

bool UnixSocket::listenAt (const juce::File& file)
{
    close();
    sockaddr_un address;
    if (!makeAddress (file, address))
        return false;

    descriptor = openSocket();
    if (descriptor < 0)
        return false;

    // Nobody can connect before listen(), so tightening the mode in between leaves no gap.
    const bool ok =
        ::bind (descriptor, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0 &&
        ::chmod (address.sun_path, S_IRUSR | S_IWUSR) == 0 && ::listen (descriptor, 16) == 0;
    // Whichever step fails, the descriptor is closed, so isOpen reports false.
    if (!ok)
        close();
    return ok;
}

UnixSocket UnixSocket::acceptConnection()
{
    if (descriptor < 0)
        return {};
    // A failed accept4 gives -1, which the returned object holds as a closed socket, so callers
    // test isOpen.
    return UnixSocket (::accept4 (descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

bool UnixSocket::writeAll (const void* data, size_t size, int timeoutMs)
{
    const auto* bytes = static_cast<const char*> (data);
    // timeoutMs bounds the whole write, not each wait: with 200 ms given and 150 spent waiting,
    // the next poll gets 50.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (size > 0 && descriptor >= 0)
    {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of SIGPIPE.
        const auto written = ::send (descriptor, bytes, size, MSG_NOSIGNAL);
        if (written > 0)
        {
            bytes += written;
            size -= (size_t) written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;

        const auto now = juce::Time::getMillisecondCounter();
        // A zero-byte send or a hard error ends the write at once; only a full buffer with time
        // left leads to waiting.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && now < deadline &&
            waitFor (descriptor, POLLOUT, (int) (deadline - now)))
            continue;
        return false;
    }
    // True only when every byte went out; a size of 0 returns true even on a closed socket.
    return size == 0;
}

void UnixSocket::finishWriting()
{
    // Half-closes: the peer reads end of stream, while this side can still read a reply.
    if (descriptor >= 0)
        ::shutdown (descriptor, SHUT_WR);
}

bool UnixSocket::waitUntilReadable (int timeoutMs)
{
    return descriptor >= 0 && waitFor (descriptor, POLLIN, timeoutMs);
}

long UnixSocket::readAvailable (void* buffer, size_t size)
{
    // Set before the early return, so failed() is true for a closed socket; only a successful recv
    // clears it.
    lastReadFailed = true;
    if (descriptor < 0)
        return -1;

    for (;;)
    {
        const auto received = ::recv (descriptor, buffer, size, 0);
        if (received >= 0)
        {
            lastReadFailed = false;
            return (long) received;
        }
        if (errno == EINTR)
            continue;
        // EAGAIN only means nothing has arrived yet, so failed() stays false then.
        lastReadFailed = errno != EAGAIN && errno != EWOULDBLOCK;
        return -1;
    }
}

void UnixSocket::close()
{
    // The exchange stores -1 before closing, so a second close() does nothing.
    if (descriptor >= 0)
        ::close (std::exchange (descriptor, -1));
}

} // namespace tarnwell
