#pragma once
// A list that grows by whole chunks: an element never moves once added, and growing never
// needs room for a second copy of the list, as a doubling array does (a week's located events
// would jump the peak by the list's size at every power of two).
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

template <class T, size_t ChunkElements = 4096>
class ChunkedList {
public:
    static constexpr size_t kChunk = ChunkElements;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return chunks_[i / kChunk][i % kChunk]; }
    const T& operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }

    void push_back(const T& value) { Slot() = value; }
    void push_back(T&& value) { Slot() = std::move(value); }
    template <class It>
    void append(It first, It last)
    {
        for (; first != last; ++first)
            push_back(*first);
    }

    // Appends the run so that it lies in one chunk (a run that would cross a chunk's end starts
    // the next one; the rest of the chunk stays unused). Returns the index of its first
    // element; a run longer than a chunk is not taken (returns size()).
    size_t AppendRun(std::span<const T> run)
    {
        if (run.size() > kChunk)
            return size_;
        if (size_ % kChunk + run.size() > kChunk)
            size_ = (size_ / kChunk + 1) * kChunk;
        while (size_ + run.size() > chunks_.size() * kChunk)
            chunks_.push_back(std::make_unique<T[]>(kChunk));
        const size_t first = size_;
        for (size_t k = 0; k < run.size(); ++k)
            (*this)[first + k] = run[k];
        size_ += run.size();
        return first;
    }
    // A run added by AppendRun.
    std::span<const T> Run(size_t first, size_t count) const
    {
        return count == 0 ? std::span<const T>{} : std::span<const T>(&(*this)[first], count);
    }

    void clear()
    {
        chunks_.clear();
        size_ = 0;
    }

private:
    // The next element, counted.
    T& Slot()
    {
        if (size_ == chunks_.size() * kChunk)
            chunks_.push_back(std::make_unique<T[]>(kChunk));
        return (*this)[size_++];
    }

    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t size_ = 0;
};
