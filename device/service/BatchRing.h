#pragma once

// A fixed ring of slots between one producer thread and one consumer thread. The producer fills
// the slot acquire() gives it in place and publishes it; the consumer reads the oldest published
// slot in place and gives it back. Nothing is allocated after construction, and a full ring makes
// the producer wait rather than drop: what it reads from waits where it came from (for the service,
// the socket's buffer). One lock a slot, not an item: a slot holds a whole batch.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace qelvo::svc {

template <typename Slot, std::size_t N> class BatchRing {
    static_assert(N >= 1);

public:
    /**
     * Producer: the slot to fill next, waiting while every slot is published and not given back;
     * the same one again until it is published. nullptr once closed.
     */
    Slot* acquire() {
        std::unique_lock lock(mutex_);
        while (published_ == N && !closed_) {
            producerWaits_ = true;
            notFull_.wait(lock);
        }
        producerWaits_ = false;
        return closed_ ? nullptr : &slots_[(head_ + published_) % N];
    }
    /** Producer: hands the slot acquire() gave to the consumer. */
    void publish() {
        std::lock_guard lock(mutex_);
        ++published_;
        if (consumerWaits_)
            notEmpty_.notify_one();
    }
    /** Consumer: the oldest published slot, waiting while there is none. nullptr once closed. */
    Slot* front() {
        std::unique_lock lock(mutex_);
        while (published_ == 0 && !closed_) {
            consumerWaits_ = true;
            notEmpty_.wait(lock);
        }
        consumerWaits_ = false;
        return closed_ ? nullptr : &slots_[head_];
    }
    /** Consumer: gives the slot front() gave back to the producer. */
    void pop() {
        std::lock_guard lock(mutex_);
        head_ = (head_ + 1) % N;
        --published_;
        if (producerWaits_)
            notFull_.notify_one();
    }
    /** Either side, or a third thread: ends both waits; what is published and not taken is dropped. */
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        notFull_.notify_all();
        notEmpty_.notify_all();
    }
    /** Empty and open again; only while neither side is using the ring. */
    void reset() {
        std::lock_guard lock(mutex_);
        head_ = published_ = 0;
        closed_ = false;
    }
    /** Slots published and not given back. */
    std::size_t published() const {
        std::lock_guard lock(mutex_);
        return published_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable notFull_, notEmpty_;
    std::size_t head_ = 0;      // the consumer's slot
    std::size_t published_ = 0; // slots from head_ on that the consumer may take
    bool closed_ = false;
    bool producerWaits_ = false, consumerWaits_ = false;
    std::array<Slot, N> slots_{};
};

} // namespace qelvo::svc
