/*
 * Lets a later start of the program pass a file path to the running instance over a Unix-domain
 * socket. The constructor claims the socket while it holds a lock on the socket's folder, then
 * registers the listener with the Linux event loop. Each accepted connection is kept by its
 * descriptor and read as data arrives, until the sender finishes writing. A whole message that
 * names an absolute path is answered with the acknowledgement, the connection is closed, and only
 * then does onFileReceived get the file. send() is the other end: it writes the path, ends its
 * writing and waits for exactly that acknowledgement.
 */
#include "app/FileHandOver.h"

#include "common/DiagnosticLog.h"
#include "presets/PresetLibrary.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwell
{

namespace
{
    constexpr char acknowledgement[] = "ok";
    // These are the two bytes without the terminating zero, which is never sent.
    constexpr size_t acknowledgementSize = sizeof (acknowledgement) - 1;

    /** Holds an exclusive lock on a folder, so that two starts never claim its socket at once. */
    class FolderLock final
    {
    public:
        explicit FolderLock (const juce::File& folder)
            : descriptor (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        {
            // flock waits until any other holder lets go; if the folder cannot be opened, the lock
            // stays unheld.
            locked = descriptor >= 0 && ::flock (descriptor, LOCK_EX) == 0;
        }

        ~FolderLock()
        {
            if (descriptor >= 0)
                ::close (descriptor); // closing releases the lock
        }

        bool isLocked() const { return locked; }

    private:
        int descriptor;
        bool locked = false;
    };

    bool isSocketFile (const juce::File& file)
    {
        struct stat status;
        return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISSOCK (status.st_mode);
    }

    // Not File::deleteFile(): it takes a socket's mode bits for a directory's and tries rmdir.
    void removeSocketFile (const juce::File& file)
    {
        ::unlink (file.getFullPathName().toRawUTF8());
    }
} // namespace

FileHandOver::FileHandOver (const juce::File& socketFileToServe, FileCallback callback)
    : socketFile (socketFileToServe)
    , onFileReceived (std::move (callback))
{
    // When another instance serves the socket, or the claim fails, nothing is registered and
    // isServing() reads false.
    if (!claimSocket())
        return;

    juce::LinuxEventLoop::registerFdCallback (listener.getDescriptor(),
                                              [this] (int) { acceptConnections(); });
    DiagnosticLog::line ("Serving file hand-over at ", socketFile.getFullPathName());
}

FileHandOver::~FileHandOver()
{
    // Each close unregisters the descriptor and then erases it, so begin() moves on until the map
    // is empty.
    while (!connections.empty())
        closeConnection (connections.begin()->first);

    if (!isServing())
        return;

    juce::LinuxEventLoop::unregisterFdCallback (listener.getDescriptor());
    listener.close();
    removeSocketFile (socketFile);
}

bool FileHandOver::claimSocket()
{
    // The lock lasts until this function returns, so no other start can probe or claim the same
    // socket between the probe and listenAt.
    const FolderLock lock (socketFile.getParentDirectory());
    if (!lock.isLocked())
        return false;

    UnixSocket probe;
    // Any result other than nobodyListens leaves the socket to whoever holds it.
    if (probe.connectTo (socketFile) != UnixSocket::ConnectResult::nobodyListens)
        return false;

    // Nobody answers: the file, if any, was left by an instance that ended without removing it.
    if (isSocketFile (socketFile))
        removeSocketFile (socketFile);

    // A file at this path that is not a socket is kept, because lstat does not follow a link and
    // only S_ISSOCK entries are unlinked.
    return listener.listenAt (socketFile);
}

void FileHandOver::acceptConnections()
{
    // The loop accepts until no connection is pending, so one wake-up takes every waiting start.
    for (auto socket = listener.acceptConnection(); socket.isOpen(); socket = listener.acceptConnection())
    {
        // The descriptor is read before the socket moves into the connection; it keys both the map
        // and the callback.
        const int descriptor = socket.getDescriptor();
        auto connection = std::make_unique<Connection>();
        connection->socket = std::move (socket);
        connections[descriptor] = std::move (connection);
        juce::LinuxEventLoop::registerFdCallback (descriptor, [this] (int fd) { readFrom (fd); });
    }
}

void FileHandOver::readFrom (int descriptor)
{
    const auto found = connections.find (descriptor);
    if (found == connections.end())
        return;

    auto& connection = *found->second;
    char chunk[4096];

    for (;;)
    {
        const auto received = connection.socket.readAvailable (chunk, sizeof (chunk));

        if (received > 0)
        {
            connection.received.append (chunk, (size_t) received);
            // A message that grows past maximumMessageSize breaks out of the loop and is closed
            // without an answer.
            if (connection.received.getSize() > maximumMessageSize)
                break;
            continue;
        }

        // A negative count without a failure means there is no more data for now, and the next
        // callback carries on.
        if (received < 0 && !connection.socket.failed())
            return; // the rest is still on its way

        // A count of zero means the sender finished writing, so the message is whole.
        if (received == 0)
        {
            // Only a usable path is acknowledged; otherwise the later start opens it itself.
            const auto file = fileNamedBy (connection.received);
            const bool acknowledged =
                file.has_value() && connection.socket.writeAll (acknowledgement, acknowledgementSize, 1000);
            // The connection is closed before onFileReceived runs, so the sender already has its
            // answer while the file opens.
            closeConnection (descriptor);
            if (acknowledged)
                deliver (*file);
            return;
        }
        break;
    }

    closeConnection (descriptor);
}

void FileHandOver::closeConnection (int descriptor)
{
    juce::LinuxEventLoop::unregisterFdCallback (descriptor);
    connections.erase (descriptor);
}

std::optional<juce::File> FileHandOver::fileNamedBy (const juce::MemoryBlock& message)
{
    const auto path =
        juce::String::fromUTF8 (static_cast<const char*> (message.getData()), (int) message.getSize());
    // The path is kept only when it is absolute and when it re-encodes to exactly as many bytes as
    // were received.
    if (!juce::File::isAbsolutePath (path) || path.getNumBytesAsUTF8() != message.getSize())
        return std::nullopt;
    return juce::File (path);
}

void FileHandOver::deliver (const juce::File& file)
{
    DiagnosticLog::line ("Handed over: ", file.getFullPathName());
    if (onFileReceived)
        onFileReceived (file);
}

bool FileHandOver::send (const juce::File& socketFile, const juce::File& fileToOpen, int timeoutMs)
{
    UnixSocket socket;
    if (socket.connectTo (socketFile) != UnixSocket::ConnectResult::connected)
        return false;

    const auto path = fileToOpen.getFullPathName();
    if (!socket.writeAll (path.toRawUTF8(), path.getNumBytesAsUTF8(), timeoutMs))
        return false;
    // The running instance answers only after its read returns 0, so the writing side is ended
    // here.
    socket.finishWriting();

    // The answer comes once the running instance has read the whole path.
    juce::MemoryBlock answer;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        char chunk[16];
        const auto received = socket.readAvailable (chunk, sizeof (chunk));
        if (received > 0)
        {
            answer.append (chunk, (size_t) received);
            // More bytes than the acknowledgement holds cannot be an acknowledgement.
            if (answer.getSize() > acknowledgementSize)
                return false;
            continue;
        }
        if (received == 0 || socket.failed())
            break;

        const auto now = juce::Time::getMillisecondCounter();
        // The wait lasts at most the time left until the deadline, which was set before the first
        // read.
        if (now >= deadline || !socket.waitUntilReadable ((int) (deadline - now)))
            return false;
    }
    return answer.getSize() == acknowledgementSize &&
           std::memcmp (answer.getData(), acknowledgement, acknowledgementSize) == 0;
}

juce::File FileHandOver::socketFileFor (const juce::File& applicationDataFolder,
                                        const juce::String& runtimeFolder)
{
    const auto dataFolder = PresetLibrary::dataFolderFor (applicationDataFolder);

    if (juce::File::isAbsolutePath (runtimeFolder) && juce::File (runtimeFolder).isDirectory())
    {
        // Hashing the data folder's path gives different data folders different sockets within one
        // runtime folder.
        const auto name =
            "tarnwell-" + juce::String::toHexString (dataFolder.getFullPathName().hashCode64()) + ".socket";
        const auto file = juce::File (runtimeFolder).getChildFile (name);
        // A path longer than a socket address can take falls back to the data folder.
        if (file.getFullPathName().getNumBytesAsUTF8() <= UnixSocket::maximumPathLength())
            return file;
    }
    return dataFolder.getChildFile ("instance.socket");
}

} // namespace tarnwell
