// Files being written, removed when the process is ended by SIGTERM or SIGINT
// (in a child process, which the signal ends), and only those still registered.

#include "audiofiles/UnfinishedFiles.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace tarnwell
{

TEST (UnfinishedFiles, ASignalThatEndsTheProcessRemovesTheFilesStillBeingWritten)
{
    for (const int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE (signal);
        test::TemporaryFolder folder;
        const auto finished = folder.file ("finished.wav");
        const auto unfinished = folder.file (".unfinished_temp.wav");
        ASSERT_TRUE (finished.replaceWithText ("done"));
        ASSERT_TRUE (unfinished.replaceWithText ("half"));

        const pid_t child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            UnfinishedFiles::removeOnTermination();
            {
                const UnfinishedFiles::Entry done (finished);
            }
            const UnfinishedFiles::Entry writing (unfinished);
            std::raise (signal);
            _exit (0); // not reached: the signal ends the process
        }

        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFSIGNALED (status));
        EXPECT_EQ (WTERMSIG (status), signal);
        EXPECT_FALSE (unfinished.exists());
        EXPECT_TRUE (finished.existsAsFile());
    }
}

} // namespace tarnwell
