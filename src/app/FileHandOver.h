#pragma once

#include "app/UnixSocket.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tarnwell
{

/** Hands a file named to a later start of the program to the instance that is
    already running, through a local socket that belongs to one user and one
    application-data folder (so two users, or two HOMEs, never meet).

    An object of this class is the running instance's end: it listens on the socket
    and passes each file it is handed to onFileReceived, on the message thread. A
    socket left behind by an instance that crashed is replaced; one that a running
    instance serves is left alone, and then this object does not serve. send() is
    the later start's end. Message thread only. */
class FileHandOver final
{
public:
    using FileCallback = std::function<void (const juce::File&)>;

    FileHandOver (const juce::File& socketFile, FileCallback onFileReceived);
    ~FileHandOver();

    /** Whether this object listens on the socket (false when another instance does). */
    bool isServing() const { return listener.isOpen(); }

    /** Gives fileToOpen (an absolute path) to the instance serving socketFile. Returns
        whether it acknowledged the file within timeoutMs; false when none runs. */
    static bool send (const juce::File& socketFile, const juce::File& fileToOpen, int timeoutMs = 5000);

    /** Where the socket for applicationDataFolder lives: in the user's runtime folder
        ($XDG_RUNTIME_DIR, named after the data folder) when there is one and the path
        fits, otherwise in the data folder itself. */
    static juce::File socketFileFor (const juce::File& applicationDataFolder,
                                     const juce::String& runtimeFolder =
                                         juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}));

    /** A hand-over longer than this is refused. */
    static constexpr size_t maximumMessageSize = 64 * 1024;

private:
    struct Connection
    {
        UnixSocket socket;
        juce::MemoryBlock received;
    };

    bool claimSocket();
    void acceptConnections();
    void readFrom (int descriptor);
    void closeConnection (int descriptor);
    static std::optional<juce::File> fileNamedBy (const juce::MemoryBlock& message);
    void deliver (const juce::File& file);

    juce::File socketFile;
    FileCallback onFileReceived;
    UnixSocket listener;
    std::map<int, std::unique_ptr<Connection>> connections;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileHandOver)
};

} // namespace tarnwell
