/*
 * Keeps values as raw bytes: no constructor or destructor runs on them, and they move through
 * memcpy, memmove or realloc. Every growth goes through grow_to or reserve into reallocate. That
 * picks realloc for small storage, a fresh large block with one copy when the storage first
 * reaches LARGE_BLOCK_BYTES, and grow_large_block after that. release picks the matching
 * deallocator from the capacity's byte count, so capacity_ must always be the count the storage
 * was allocated for.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include <zelvar/basic/large_block_allocator.h>

namespace zelvar {
namespace detail {

// A growable array of trivially copyable values for the per-element arrays of large meshes and
// queues. Small arrays live on the heap; from LARGE_BLOCK_BYTES on, the storage is a block of
// its own that grows by moving its pages rather than copying them, so growing to hundreds of
// megabytes copies nothing and touches each page once.
template <typename T>
class LargeArray {
    // memcpy, memmove and realloc move the values, which the language only defines for trivially
    // copyable types.
    static_assert(std::is_trivially_copyable_v<T>, "LargeArray holds trivially copyable values");
    // realloc storage is only aligned for std::max_align_t.
    static_assert(alignof(T) <= alignof(std::max_align_t), "LargeArray values are heap aligned");

public:
    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;

    LargeArray() noexcept = default;
    explicit LargeArray(size_type count, const T& value = T{}) { assign(count, value); }
    LargeArray(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    // The iterator_category test drops this overload for non-iterators, so LargeArray(5, 7) takes
    // the count-and-value constructor.
    template <typename Iterator,
              typename = typename std::iterator_traits<Iterator>::iterator_category>
    LargeArray(Iterator first, Iterator last) {
        assign(first, last);
    }
    LargeArray(const LargeArray& other) { assign(other.begin(), other.end()); }
    // The source keeps a null block of capacity 0, which its destructor passes to free as a no-op.
    LargeArray(LargeArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    // Without this check, the clear inside assign would empty the source before it is read.
    LargeArray& operator=(const LargeArray& other) {
        if (this != &other) {
            assign(other.begin(), other.end());
        }
        return *this;
    }
    // The old contents end up in moved and are released when it goes out of scope; a self-move
    // hands the data to moved and back again.
    LargeArray& operator=(LargeArray&& other) noexcept {
        LargeArray moved{std::move(other)};
        swap(moved);
        return *this;
    }
    ~LargeArray() { release(data_, capacity_); }

    void swap(LargeArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    size_type size() const noexcept { return size_; }
    size_type capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    T& operator[](size_type i) noexcept { return data_[i]; }
    const T& operator[](size_type i) const noexcept { return data_[i]; }
    T& front() noexcept { return data_[0]; }
    const T& front() const noexcept { return data_[0]; }
    T& back() noexcept { return data_[size_ - 1]; }
    const T& back() const noexcept { return data_[size_ - 1]; }

    // Grows to exactly count, without the doubling of grow_to.
    void reserve(size_type count) {
        if (count > capacity_) {
            reallocate(count);
        }
    }

    void resize(size_type count, const T& value = T{}) {
        if (count > size_) {
            // The value may live in this array.
            const T copy = value;
            grow_to(count);
            std::fill(data_ + size_, data_ + count, copy);
        }
        size_ = count;
    }

    void push_back(const T& value) {
        if (size_ == capacity_) {
            const T copy = value;
            grow_to(size_ + 1);
            data_[size_++] = copy;
            return;
        }
        data_[size_++] = value;
    }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        push_back(T(std::forward<Args>(args)...));
        return back();
    }

    // The array must not be empty, or size_ wraps around.
    void pop_back() noexcept { --size_; }
    void clear() noexcept { size_ = 0; }

    // Removes [first, last), keeping the order of the values after it.
    iterator erase(const_iterator first, const_iterator last) noexcept {
        auto* const begin = const_cast<T*>(first);
        // Example: with ten values, erasing [2, 5) moves the five values from index 5 down to
        // index 2 and leaves size_ at 7; memmove because the two ranges overlap.
        const auto removed = static_cast<size_type>(last - first);
        if (removed > 0) {
            std::memmove(static_cast<void*>(begin), last,
                         static_cast<size_type>(end() - last) * sizeof(T));
            size_ -= removed;
        }
        return begin;
    }

    // A refused request leaves the array as it was.
    void assign(size_type count, const T& value) {
        // Copied first because reserve may move the storage that value points into.
        const T copy = value;
        reserve(count);
        std::fill(data_, data_ + count, copy);
        size_ = count;
    }

    template <typename Iterator,
              typename = typename std::iterator_traits<Iterator>::iterator_category>
    void assign(Iterator first, Iterator last) {
        clear();
        for (; first != last; ++first) {
            push_back(*first);
        }
    }

    friend bool operator==(const LargeArray& a, const LargeArray& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator!=(const LargeArray& a, const LargeArray& b) { return !(a == b); }

private:
    // The largest count whose byte size fits a size_type: with 8-byte values and a 64-bit
    // size_type, 2^61 - 1.
    static constexpr size_type MAX_SIZE = ~size_type{0} / sizeof(T);

    // Doubles the capacity, capped at MAX_SIZE, or takes count if that is larger: from capacity 0,
    // pushes grow it to 1, then 2, 4, 8.
    void grow_to(size_type count) {
        if (count > capacity_) {
            reallocate(std::max(count, capacity_ > MAX_SIZE / 2 ? MAX_SIZE : 2 * capacity_));
        }
    }

    void reallocate(size_type count) {
        if (count > MAX_SIZE) {
            throw std::bad_array_new_length();
        }
        const size_type old_bytes = capacity_ * sizeof(T);
        const size_type new_bytes = count * sizeof(T);
        void* grown = nullptr;
        if (old_bytes >= LARGE_BLOCK_BYTES) {
            grown = grow_large_block(data_, old_bytes, new_bytes);
        } else if (new_bytes >= LARGE_BLOCK_BYTES) {
            grown = allocate_large_block(new_bytes);
            // data_ may still be null.
            if (size_ > 0) {
                std::memcpy(grown, data_, size_ * sizeof(T));
            }
            release(data_, capacity_);
        } else {
            // realloc on a null block allocates; on failure the old block stays valid and in
            // place.
            grown = std::realloc(static_cast<void*>(data_), new_bytes);
            if (grown == nullptr) {
                throw std::bad_alloc();
            }
        }
        // data_ and capacity_ change only once the new storage is in hand, so a throw leaves the
        // array as it was.
        data_ = static_cast<T*>(grown);
        capacity_ = count;
    }

    // Capacities of LARGE_BLOCK_BYTES or more came from the large-block functions, smaller ones
    // from realloc; a null block of capacity 0 goes to free, which ignores it.
    static void release(T* block, size_type capacity) noexcept {
        const size_type bytes = capacity * sizeof(T);
        if (bytes >= LARGE_BLOCK_BYTES) {
            release_large_block(block, bytes);
        } else {
            std::free(block);
        }
    }

    T* data_{nullptr};
    // Never exceeds capacity_; slots from size_ up to capacity_ are allocated but not part of the
    // array.
    size_type size_{0};
    size_type capacity_{0};
};

}  // namespace detail
}  // namespace zelvar
