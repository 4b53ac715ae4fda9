#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tarnwell
{

/** Owns one local (unix-domain) stream socket, named by a file. All operations are
    non-blocking or bounded by a timeout, so that a peer that hangs cannot hang us,
    and writes never raise SIGPIPE. */
class UnixSocket final
{
public:
    UnixSocket() = default;
    explicit UnixSocket (int descriptorToOwn)
        : descriptor (descriptorToOwn)
    {
    }
    ~UnixSocket();

    UnixSocket (UnixSocket&& other) noexcept;
    UnixSocket& operator= (UnixSocket&& other) noexcept;

    /** The longest path a socket file may have on this system. */
    static size_t maximumPathLength();

    bool isOpen() const { return descriptor >= 0; }
    int getDescriptor() const { return descriptor; }

    enum class ConnectResult
    {
        connected,
        nobodyListens, // no socket file, or one that nobody serves any more
        failed
    };

    /** Connects to the socket that file names, without waiting. */
    ConnectResult connectTo (const juce::File& file);

    /** Creates file as a socket that only its owner may connect to, and listens on it. */
    bool listenAt (const juce::File& file);

    /** The next waiting connection, non-blocking, or a closed socket when there is none. */
    UnixSocket acceptConnection();

    /** Writes all of data, waiting at most timeoutMs for room. */
    bool writeAll (const void* data, size_t size, int timeoutMs);

    /** Tells the peer that nothing more will be written. */
    void finishWriting();

    /** Waits at most timeoutMs until something can be read or the peer has finished. */
    bool waitUntilReadable (int timeoutMs);

    /** Reads what is there without waiting: the number of bytes, 0 when the peer has
        finished writing, or -1 when nothing is there yet or the socket failed
        (failed() tells which). */
    long readAvailable (void* buffer, size_t size);
    bool failed() const { return lastReadFailed; }

    void close();

private:
    int descriptor = -1;
    bool lastReadFailed = false;

    JUCE_DECLARE_NON_COPYABLE (UnixSocket)
};

} // namespace tarnwell
