// The pool's leases: one pool per thread count for the life of the
// program, a pool of its own for a second user at the same time, and no
// task or failure of one piece of work left for the next.
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

TEST(PoolLease, TheProgramKeepsOnePoolPerThreadCount)
{
    TThreadPool* first = nullptr;
    {
        TPoolLease lease(3);
        first = &*lease;
        EXPECT_EQ(first->Threads(), 3);
    }
    TPoolLease again(3);
    EXPECT_EQ(&*again, first);
    TPoolLease other(2);
    EXPECT_NE(&*other, first);
    EXPECT_EQ((*other).Threads(), 2);
}

TEST(PoolLease, TwoUsersAtOnceGetTwoPoolsThatBothWork)
{
    TPoolLease a(4), b(4);
    ASSERT_NE(&*a, &*b);
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) {
        (*a).Submit([&] { ++ran; });
        (*b).Submit([&] { ran += 100; });
    }
    (*a).Wait();
    (*b).Wait();
    EXPECT_EQ(ran.load(), 50 * 101);
}

TEST(PoolLease, NothingOfOnePieceOfWorkReachesTheNext)
{
    // A failure that was waited for.
    {
        TPoolLease lease(2);
        (*lease).Submit([] { throw std::runtime_error("first"); });
        EXPECT_THROW((*lease).Wait(), std::runtime_error);
    }
    // Tasks given up on (a pool of one thread runs nothing before Wait).
    bool ran = false;
    {
        TPoolLease lease(1);
        (*lease).Submit([&] { ran = true; });
        (*lease).Submit([] { throw std::runtime_error("abandoned"); });
    }
    for (int threads : {1, 2}) {
        TPoolLease lease(threads);
        EXPECT_NO_THROW((*lease).Wait()) << threads;
    }
    EXPECT_FALSE(ran);
}
