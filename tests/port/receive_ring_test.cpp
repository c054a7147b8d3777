// The receive ring on its own: order, capacity, the data event, and two threads at once.
// Also built with ThreadSanitizer (tests/port.cmake).
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/wait.h"
#include "port/receive_ring.h"

namespace {

class Ring : public ::testing::Test {
protected:
    void SetUp() override
    {
        ring_create();
        ring_clear();
    }
    void TearDown() override { ring_clear(); }
    static int event_set() { return platform_event_is_set(ring_create().data_event); }
    static int room_set() { return platform_event_is_set(ring_create().room_event); }
};

std::vector<unsigned char> sequence(size_t n, unsigned seed)
{
    std::vector<unsigned char> bytes(n);
    std::mt19937 random(seed);
    for (auto &b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

}  // namespace

// The reader waits on the room event while the ring is full; every way out of full sets it.
TEST_F(Ring, RoomEventIsSetExactlyWhileThereIsRoomAndDropsAreCounted)
{
    std::vector<unsigned char> fill(kReceiveRingSize, 7);
    EXPECT_EQ(room_set(), 1);
    EXPECT_EQ(ring_room(), kReceiveRingSize);
    EXPECT_EQ(ring_store(fill.data(), kReceiveRingSize - 1), kReceiveRingSize - 1);
    EXPECT_EQ(room_set(), 1);
    EXPECT_EQ(ring_room(), 1);
    long long dropped = ring_dropped();
    const unsigned char two[2] = {1, 2};
    EXPECT_EQ(ring_store(two, 2), 1);
    EXPECT_EQ(ring_dropped() - dropped, 1);
    EXPECT_EQ(room_set(), 0);
    EXPECT_EQ(ring_room(), 0);

    struct Way {
        const char *name;
        void (*leave_full)();
    } ways[] = {
        {"take", [] { unsigned char out[3]; ring_take(out, 3); }},
        {"take one byte", [] { ring_take_byte(); }},
        {"clear", [] { ring_clear(); }},
    };
    for (const Way &w : ways) {
        SCOPED_TRACE(w.name);
        ring_clear();
        ring_store(fill.data(), kReceiveRingSize);
        EXPECT_EQ(room_set(), 0);
        w.leave_full();
        EXPECT_EQ(room_set(), 1);
        EXPECT_GT(ring_room(), 0);
    }
}

TEST_F(Ring, EventIsSetExactlyWhileDataIsHeld)
{
    EXPECT_EQ(event_set(), 0);
    const unsigned char data[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(ring_store(data, 5), 5);
    EXPECT_EQ(event_set(), 1);
    EXPECT_EQ(ring_count(), 5);

    unsigned char out[8] = {};
    EXPECT_EQ(ring_take(out, 2), 2);
    EXPECT_EQ(event_set(), 1);
    EXPECT_EQ(ring_take_byte(), 3);
    EXPECT_EQ(ring_take(out, 8), 2);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(event_set(), 0);
    EXPECT_EQ(ring_take_byte(), -1);
    EXPECT_EQ(ring_take(out, 8), 0);

    ring_store(data, 3);
    ring_clear();
    EXPECT_EQ(event_set(), 0);
    EXPECT_EQ(ring_count(), 0);
    EXPECT_EQ(ring_take_byte(), -1);
}

TEST_F(Ring, FullRingKeepsTheOldestAndDropsTheRest)
{
    auto bytes = sequence(kReceiveRingSize + 7000, 1);
    int kept = 0;
    for (size_t at = 0; at < bytes.size(); at += 3000) {
        int n = static_cast<int>(std::min<size_t>(3000, bytes.size() - at));
        kept += ring_store(bytes.data() + at, n);
    }
    EXPECT_EQ(kept, kReceiveRingSize);
    EXPECT_EQ(ring_count(), kReceiveRingSize);

    std::vector<unsigned char> out(kReceiveRingSize + 100);
    ASSERT_EQ(ring_take(out.data(), static_cast<int>(out.size())), kReceiveRingSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + kReceiveRingSize, out.begin()));
    EXPECT_EQ(event_set(), 0);

    // What comes next is new data, not the dropped tail.
    const unsigned char later[] = {0xAA, 0xBB};
    ring_store(later, 2);
    EXPECT_EQ(ring_take_byte(), 0xAA);
    EXPECT_EQ(ring_take_byte(), 0xBB);
}

TEST_F(Ring, OrderSurvivesWrappingAround)
{
    auto bytes = sequence(3 * kReceiveRingSize, 2);
    std::vector<unsigned char> got;
    std::mt19937 random(3);
    size_t at = 0;
    while (got.size() < bytes.size()) {
        int offer = static_cast<int>(std::min<size_t>(random() % 90000, bytes.size() - at));
        at += static_cast<size_t>(ring_store(bytes.data() + at, offer));
        unsigned char out[70000];
        int n = ring_take(out, static_cast<int>(random() % sizeof out));
        got.insert(got.end(), out, out + n);
        if (random() % 4 == 0) {
            int b = ring_take_byte();
            if (b >= 0)
                got.push_back(static_cast<unsigned char>(b));
        }
    }
    EXPECT_TRUE(got == bytes);
}

TEST_F(Ring, ProducerAndConsumerThreads)
{
    auto bytes = sequence(4u << 20, 4);
    std::thread producer([&] {
        std::mt19937 random(5);
        size_t at = 0;
        while (at < bytes.size()) {
            int offer = static_cast<int>(std::min<size_t>(1 + random() % 4096, bytes.size() - at));
            int kept = ring_store(bytes.data() + at, offer);
            at += static_cast<size_t>(kept);
            if (kept < offer)
                std::this_thread::yield();
        }
    });
    std::vector<unsigned char> got;
    got.reserve(bytes.size());
    int event = ring_create().data_event;
    unsigned char out[8192];
    int turn = 0;
    while (got.size() < bytes.size()) {
        unsigned ready = 0;
        if (platform_wait(&event, &ready, 1, 5000) <= 0)
            break;  // the producer stalled: the comparison below reports it
        if (++turn % 3 == 0) {
            int b = ring_take_byte();
            if (b >= 0)
                got.push_back(static_cast<unsigned char>(b));
        } else {
            int n = ring_take(out, static_cast<int>(sizeof out));
            got.insert(got.end(), out, out + n);
        }
        (void)ring_count();  // read without the lock, as the main loop does
    }
    producer.join();
    ASSERT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(event_set(), 0);
}
