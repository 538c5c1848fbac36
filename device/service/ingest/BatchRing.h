#pragma once

// A fixed ring of slots between one producer thread and one consumer thread. The producer fills
// the slot acquire() gives it in place and publishes it; the consumer reads the oldest published
// slot in place and gives it back. Nothing is allocated after construction, and a full ring makes
// the producer wait rather than drop: what it reads from waits where it came from (for the service,
// the socket's buffer). A slot holds a whole batch, so the hand-over costs one atomic step a batch.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace qelvo::svc {

template <typename Slot, std::size_t N> class BatchRing {
    static_assert(N >= 1 && N < (std::size_t{1} << 30));

public:
    /**
     * Producer: the slot to fill next, waiting while every slot is published and not given back;
     * the same one again until it is published. nullptr once closed.
     */
    Slot* acquire() {
        return waitFor([](std::uint32_t published) { return published < N; }) ? &slots_[tail_] : nullptr;
    }
    /** Producer: hands the slot acquire() gave to the consumer. */
    void publish() {
        tail_ = (tail_ + 1) % N;
        state_.fetch_add(1, std::memory_order_acq_rel);
        state_.notify_one();
    }
    /** Consumer: the oldest published slot, waiting while there is none. nullptr once closed. */
    Slot* front() {
        return waitFor([](std::uint32_t published) { return published > 0; }) ? &slots_[head_] : nullptr;
    }
    /** Consumer: gives the slot front() gave back to the producer. */
    void pop() {
        head_ = (head_ + 1) % N;
        state_.fetch_sub(1, std::memory_order_acq_rel);
        state_.notify_one();
    }
    /** Either side, or a third thread: ends both waits; what is published and not taken is dropped. */
    void close() {
        state_.fetch_or(kClosed, std::memory_order_acq_rel);
        state_.notify_all();
    }
    /** Empty and open again; only while neither side is using the ring. */
    void reset() {
        head_ = tail_ = 0;
        state_.store(0, std::memory_order_release);
    }
    /** Slots published and not given back. */
    std::size_t published() const { return state_.load(std::memory_order_acquire) & ~kClosed; }

private:
    static constexpr std::uint32_t kClosed = std::uint32_t{1} << 31;
    // The other side usually hands over within a batch's time. Sleeping costs a wake-up by the other
    // thread (on a virtual machine an exit each way), so a waiting side first looks again for a
    // while; it yields after the first looks, so that on a small machine the thread it waits for
    // (or the user interface) gets the core.
    static constexpr int kSpins = 64;
    static constexpr int kYields = 256;

    template <typename Ready> bool waitFor(Ready ready) {
        for (int tries = 0;; ++tries) {
            const std::uint32_t state = state_.load(std::memory_order_acquire);
            if (state & kClosed)
                return false;
            if (ready(state))
                return true;
            if (tries < kSpins)
                relax();
            else if (tries < kSpins + kYields)
                std::this_thread::yield();
            else
                state_.wait(state, std::memory_order_acquire);
        }
    }
    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    // The count of published slots, and kClosed. Only this is shared: head_ is the consumer's, tail_
    // the producer's, and a slot belongs to one side at a time.
    std::atomic<std::uint32_t> state_{0};
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    std::array<Slot, N> slots_{};
};

} // namespace qelvo::svc
