/*
 * Tests the single-instance file hand-over over a Unix domain socket: a serving FileHandOver
 * listens on a socket file and passes each received path to its callback on the message thread,
 * while FileHandOver::send, run from another thread, delivers one path and reports whether it was
 * accepted. The helpers send asynchronously while the test thread pumps messages, leave a socket
 * file with no listener, and collect delivered files. The tests cover delivery order, an absent or
 * stale server, a later instance not stealing the socket, owner-only permissions, refusal of
 * malformed messages, and how the socket path is chosen per data folder.
 */
#include "app/FileHandOver.h"
#include "app/UnixSocket.h"
#include "support/MessagePump.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnwell
{

namespace
{
    /** Sends from another thread, as a second start would, while the test's thread
        serves the messages; returns what send() returned. */
    bool sendWhilePumping (const juce::File& socketFile, const juce::File& fileToOpen)
    {
        // send runs on its own thread because delivery happens through the message thread, which
        // this thread must keep pumping until send returns.
        auto sent =
            std::async (std::launch::async, [=] { return FileHandOver::send (socketFile, fileToOpen); });
        // Pumps for up to 10000 ms and stops as soon as the future is ready; wait_for with zero
        // seconds polls without blocking.
        test::pumpMessages (
            10000, [&] { return sent.wait_for (std::chrono::seconds (0)) == std::future_status::ready; });
        // If pumping timed out, get() still blocks until send finishes.
        return sent.get();
    }

    /** Leaves a socket file behind with nobody listening, as a crashed instance does. */
    void leaveStaleSocket (const juce::File& file)
    {
        // bind creates the socket file; closing without unlinking leaves the file behind with no
        // listener, so later connects to it are refused.
        const int descriptor = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto path = file.getFullPathName().toStdString();
        // The path must be shorter than sun_path; the zero-initialised address supplies the
        // terminating null.
        std::copy (path.begin(), path.end(), address.sun_path);
        ASSERT_EQ (::bind (descriptor, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        ::close (descriptor);
        ASSERT_TRUE (file.exists());
    }

    struct Receiver
    {
        std::vector<juce::File> files;
        // The callback captures this, so the Receiver must outlive any server holding it; every
        // test declares it before the server.
        FileHandOver::FileCallback callback()
        {
            return [this] (const juce::File& file) { files.push_back (file); };
        }
    };
} // namespace

TEST (FileHandOver, TheServingInstanceReceivesEachFileOnItsMessageThread)
{
    test::TemporaryFolder folder;
    const auto socketFile = folder.file ("hand-over.socket");
    Receiver receiver;
    FileHandOver server (socketFile, receiver.callback());
    ASSERT_TRUE (server.isServing());

    // A subfolder, a space and a non-ASCII letter check that the path arrives unchanged; the files
    // need not exist.
    const auto song = folder.file ("My Songs/sång 1.wav");
    const auto other = folder.file ("other.aiff");
    EXPECT_TRUE (sendWhilePumping (socketFile, song));
    EXPECT_TRUE (sendWhilePumping (socketFile, other));

    // Two sends give two deliveries, in the order they were sent.
    ASSERT_EQ (receiver.files.size(), 2u);
    EXPECT_EQ (receiver.files[0], song);
    EXPECT_EQ (receiver.files[1], other);
}

TEST (FileHandOver, NothingIsHandedOverWhenNobodyServes)
{
    test::TemporaryFolder folder;
    const auto socketFile = folder.file ("hand-over.socket");
    // No socket file exists yet, so the send fails.
    EXPECT_FALSE (FileHandOver::send (socketFile, folder.file ("song.wav")));

    // A socket file without a listener also makes send fail rather than hang.
    leaveStaleSocket (socketFile);
    EXPECT_FALSE (FileHandOver::send (socketFile, folder.file ("song.wav")));

    {
        Receiver receiver;
        FileHandOver server (socketFile, receiver.callback());
        ASSERT_TRUE (server.isServing());
    }
    EXPECT_FALSE (socketFile.exists()) << "the instance removes its socket when it ends";
    EXPECT_FALSE (FileHandOver::send (socketFile, folder.file ("song.wav")));
}

TEST (FileHandOver, ASocketLeftByACrashedInstanceIsTakenOver)
{
    test::TemporaryFolder folder;
    const auto socketFile = folder.file ("hand-over.socket");
    // The stale file is in place before the server starts, and the server must still come up
    // serving on that path.
    leaveStaleSocket (socketFile);

    Receiver receiver;
    FileHandOver server (socketFile, receiver.callback());
    ASSERT_TRUE (server.isServing());
    EXPECT_TRUE (sendWhilePumping (socketFile, folder.file ("song.wav")));
    EXPECT_EQ (receiver.files.size(), 1u);
}

TEST (FileHandOver, ALaterInstanceLeavesTheServingOneAlone)
{
    test::TemporaryFolder folder;
    const auto socketFile = folder.file ("hand-over.socket");
    Receiver first, second;
    FileHandOver serving (socketFile, first.callback());
    ASSERT_TRUE (serving.isServing());

    {
        // A second instance on the same path must not serve, and its destruction must leave the
        // first instance's socket file in place.
        FileHandOver later (socketFile, second.callback());
        EXPECT_FALSE (later.isServing());
    }
    EXPECT_TRUE (socketFile.exists());

    // Only the first instance's callback receives the file.
    EXPECT_TRUE (sendWhilePumping (socketFile, folder.file ("song.wav")));
    EXPECT_EQ (first.files.size(), 1u);
    EXPECT_TRUE (second.files.empty());
}

TEST (FileHandOver, OnlyItsOwnerMayConnectToTheSocket)
{
    test::TemporaryFolder folder;
    const auto socketFile = folder.file ("hand-over.socket");
    // An empty callback is enough here, as nothing is sent.
    FileHandOver server (socketFile, {});
    ASSERT_TRUE (server.isServing());

    struct stat status;
    ASSERT_EQ (::stat (socketFile.getFullPathName().toRawUTF8(), &status), 0);
    // Masking with 0777 keeps the permission bits; 0600 is read and write for the owner only.
    EXPECT_EQ (status.st_mode & 0777, 0600u);
}

TEST (FileHandOver, AMessageThatIsNoAbsolutePathIsNeitherAcknowledgedNorDelivered)
{
    test::TemporaryFolder folder;
    const auto socketFile = folder.file ("hand-over.socket");
    Receiver receiver;
    FileHandOver server (socketFile, receiver.callback());
    ASSERT_TRUE (server.isServing());

    // One byte over the limit, made of slashes so it still begins like an absolute path.
    const std::string tooLong (FileHandOver::maximumMessageSize + 1, '/');
    // The explicit length of 12 keeps the embedded zero and the bytes after it in the string.
    const std::string embeddedZero ("/tmp/a\0b.wav", 12);
    // A relative name, an empty message, an embedded zero and an oversized message: each must be
    // refused.
    for (const auto& message : {std::string ("song.wav"), std::string(), embeddedZero, tooLong})
    {
        auto answer =
            std::async (std::launch::async,
                        [&]
                        {
                            UnixSocket socket;
                            // Connects and writes the raw bytes with a 5000 ms timeout; failing
                            // either returns a text that fails the expectation below.
                            if (socket.connectTo (socketFile) != UnixSocket::ConnectResult::connected ||
                                !socket.writeAll (message.data(), message.size(), 5000))
                                return std::string ("no connection");
                            // Ends the writing side, so the server sees the message end.
                            socket.finishWriting();
                            std::string received;
                            char chunk[16];
                            // Collects any reply until the server closes (count of zero or less)
                            // or 5000 ms pass with nothing to read.
                            while (socket.waitUntilReadable (5000))
                            {
                                const auto count = socket.readAvailable (chunk, sizeof (chunk));
                                if (count <= 0)
                                    break;
                                received.append (chunk, (size_t) count);
                            }
                            return received;
                        });
        test::pumpMessages (
            10000, [&] { return answer.wait_for (std::chrono::seconds (0)) == std::future_status::ready; });
        // An empty reply means the server closed without acknowledging.
        EXPECT_EQ (answer.get(), "") << "message of " << message.size() << " bytes";
    }
    EXPECT_TRUE (receiver.files.empty());

    // After four refused messages the server must still accept a valid send.
    EXPECT_TRUE (sendWhilePumping (socketFile, folder.file ("song.wav"))) << "the server still serves";
}

TEST (FileHandOver, EachUserDataFolderHasItsOwnSocket)
{
    test::TemporaryFolder runtime;
    const juce::File homeA ("/home/a/.config"), homeB ("/home/b/.config");

    // With a usable runtime folder the socket sits directly in it.
    const auto inRuntimeA = FileHandOver::socketFileFor (homeA, runtime.get().getFullPathName());
    const auto inRuntimeB = FileHandOver::socketFileFor (homeB, runtime.get().getFullPathName());
    EXPECT_EQ (inRuntimeA.getParentDirectory(), runtime.get());
    // Different data folders give different sockets, and the same folder always gives the same
    // one.
    EXPECT_NE (inRuntimeA, inRuntimeB);
    EXPECT_EQ (inRuntimeA, FileHandOver::socketFileFor (homeA, runtime.get().getFullPathName()));

    // Without a runtime folder, or one whose path is too long for a socket, the data folder holds it.
    const juce::String tooLong =
        runtime.get().getChildFile (juce::String::repeatedString ("x", 120)).getFullPathName();
    // The long folder is created, so the fallback is caused by the path's length rather than the
    // folder's absence.
    ASSERT_TRUE (juce::File (tooLong).createDirectory());
    // An empty, a relative and an overlong runtime folder each fall back to instance.socket inside
    // the data folder's application subfolder.
    for (const auto& runtimeFolder : {juce::String(), juce::String ("relative"), tooLong})
        EXPECT_EQ (FileHandOver::socketFileFor (homeA, runtimeFolder),
                   juce::File ("/home/a/.config/Orlent/Tarnwell/instance.socket"))
            << runtimeFolder;
}

} // namespace tarnwell
