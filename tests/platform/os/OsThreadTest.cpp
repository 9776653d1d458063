/*
 * Checks the thread wrapper's start and join and the mutex that guards data between such threads.
 * The tests rely on the thread's destructor joining: results are read only after the thread
 * objects have gone out of scope or were joined.
 */
#include "platform/os/OsMutex.h"
#include "platform/os/OsThread.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(OsThread, RunsBodyAndJoins)
{
    std::atomic<int> ran{0};
    OsThread thread;
    EXPECT_FALSE(thread.isStarted());
    ASSERT_TRUE(thread.start([&] { ran = 42; }));
    thread.join();
    EXPECT_EQ(ran.load(), 42);
    EXPECT_FALSE(thread.isStarted());
    thread.join();  // nothing to join: returns
}

TEST(OsThread, SecondStartWhileRunningFails)
{
    std::atomic<bool> release{false};
    OsThread thread;
    // The body spins until released, so the thread is certain to be running when the second start
    // is tried.
    ASSERT_TRUE(thread.start([&] {
        while (!release)
            OsThread::sleepMs(1);
    }));
    RecordingLogSink sink;
    EXPECT_FALSE(thread.start([] {}));
    EXPECT_TRUE(sink.contains("Error: Thread already running"));
    // Must come before the end of the scope, or the destructor would wait forever for the body.
    release = true;
}  // the destructor joins

TEST(OsMutex, IsRecursiveAndExcludesOtherThreads)
{
    OsMutex mutex;
    mutex.lock();
    EXPECT_TRUE(mutex.tryLock());  // the owner may take it again
    // -1 means the thread never ran, 0 that it was refused, 1 that it got the lock.
    std::atomic<int> otherGotIt{-1};
    {
        OsThread other;
        other.start([&] {
            bool got = mutex.tryLock();
            if (got)
                mutex.unlock();
            otherGotIt = got;
        });
    }
    EXPECT_EQ(otherGotIt.load(), 0);
    // Taken twice by this thread, so it is given back twice; otherwise the workers below would
    // block.
    mutex.unlock();
    mutex.unlock();

    // A plain int on purpose: only the mutex keeps the two threads' increments from getting lost,
    // and 2 * 10000 must arrive.
    int counter = 0;
    {
        OsThread a, b;
        auto work = [&] {
            for (int i = 0; i < 10000; ++i) {
                OsMutexLock lock(mutex);
                ++counter;
            }
        };
        a.start(work);
        b.start(work);
    }
    EXPECT_EQ(counter, 20000);
}
