// The ring between the service's receive thread and its opener: slots come out in the order they
// went in, a full ring holds the producer until a slot is given back, and close() lets both sides go.

#include "device/service/ingest/BatchRing.h"
#include "tests/service/TestWaits.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

using qelvo::svc::BatchRing;
using namespace std::chrono_literals;

namespace {

struct Slot {
    int values[8];
    int count = 0;
};

// The scheduler's state of a thread of this process: 'S' while it sleeps in the kernel, as a side
// of the ring does once its looks and yields are spent.
char threadState(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t name = line.rfind(')');
    return name == std::string::npos || name + 2 >= line.size() ? '?' : line[name + 2];
}

} // namespace

// A side that found nothing to take sleeps; the other side's hand-over alone must wake it, so a lost
// wake-up shows here in seconds rather than as a service that stops listening.
TEST(BatchRingTest, ASleepingSideIsWokenByTheOtherSidesHandOver) {
    for (const bool producerSleeps : {false, true}) {
        SCOPED_TRACE(producerSleeps ? "a producer waiting for room" : "a consumer waiting for a slot");
        BatchRing<Slot, 2> ring;
        if (producerSleeps)
            for (int n = 0; n < 2; ++n) {
                ring.acquire()->count = n;
                ring.publish();
            }
        std::atomic<pid_t> tid{0};
        std::promise<Slot*> taken;
        std::future<Slot*> result = taken.get_future();
        std::thread side([&] {
            tid = ::gettid();
            taken.set_value(producerSleeps ? ring.acquire() : ring.front());
        });
        const bool asleep = qelvo::test::eventually([&] { return tid != 0 && threadState(tid) == 'S'; });
        if (producerSleeps) {
            ring.front();
            ring.pop();
        } else {
            ring.acquire()->count = 5;
            ring.publish();
        }
        const bool woken = result.wait_for(5s) == std::future_status::ready;
        if (!woken)
            ring.close(); // lets it go, so that the test can end
        side.join();
        EXPECT_TRUE(asleep) << "the waiting side never went to sleep";
        ASSERT_TRUE(woken) << "the hand-over did not wake the sleeping side";
        Slot* slot = result.get();
        ASSERT_NE(slot, nullptr);
        if (!producerSleeps) {
            EXPECT_EQ(slot->count, 5);
        }
    }
}

TEST(BatchRingTest, SlotsComeOutInOrderAcrossManyLapsWithNothingOverwritten) {
    BatchRing<Slot, 3> ring;
    constexpr int kSlots = 20000;
    std::thread producer([&] {
        for (int n = 0; n < kSlots; ++n) {
            Slot* slot = ring.acquire();
            ASSERT_NE(slot, nullptr);
            slot->count = 1 + n % 8;
            for (int i = 0; i < slot->count; ++i)
                slot->values[i] = n * 8 + i;
            ring.publish();
        }
    });
    int wrong = 0;
    for (int n = 0; n < kSlots; ++n) {
        const Slot* slot = ring.front();
        ASSERT_NE(slot, nullptr);
        wrong += slot->count != 1 + n % 8;
        for (int i = 0; i < slot->count; ++i)
            wrong += slot->values[i] != n * 8 + i;
        ring.pop();
    }
    producer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ring.published(), 0u);
}

TEST(BatchRingTest, AFullRingHoldsTheProducerUntilTheOldestSlotIsGivenBack) {
    BatchRing<Slot, 4> ring;
    std::vector<Slot*> filled;
    for (int n = 0; n < 4; ++n) {
        filled.push_back(ring.acquire());
        filled.back()->count = n;
        ring.publish();
    }
    ASSERT_EQ(ring.published(), 4u);
    std::atomic<Slot*> next{nullptr};
    std::thread producer([&] { next = ring.acquire(); });
    // Only the slot given back can be the next one: nothing published is written over.
    Slot* oldest = ring.front();
    EXPECT_EQ(oldest, filled[0]);
    EXPECT_EQ(oldest->count, 0);
    ring.pop();
    producer.join();
    EXPECT_EQ(next.load(), filled[0]);
    EXPECT_EQ(ring.front()->count, 1);
}

TEST(BatchRingTest, CloseLetsAWaitingSideGoAndDropsWhatIsPublished) {
    {
        BatchRing<Slot, 2> ring;
        std::thread consumer([&] { EXPECT_EQ(ring.front(), nullptr); });
        ring.close();
        consumer.join();
    }
    BatchRing<Slot, 2> ring;
    for (int n = 0; n < 2; ++n) {
        ring.acquire()->count = 7;
        ring.publish();
    }
    std::thread producer([&] { EXPECT_EQ(ring.acquire(), nullptr); });
    ring.close();
    producer.join();
    EXPECT_EQ(ring.front(), nullptr);
    // Open again and empty, as a restarted service finds it.
    ring.reset();
    EXPECT_EQ(ring.published(), 0u);
    Slot* slot = ring.acquire();
    ASSERT_NE(slot, nullptr);
    slot->count = 9;
    ring.publish();
    EXPECT_EQ(ring.front()->count, 9);
}
