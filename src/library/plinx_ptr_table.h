/*
 * Hash tables keyed by node address, for the walks that must know in
 * constant time whether a node was seen (node sets, copies, parent maps).
 * Private to the library.
 *
 * Open addressing with linear probing over a power-of-two table kept at
 * most half full. Entries are never removed: a walk that needs "no longer
 * on the path" stores a value that says so. Growth failure throws
 * std::bad_alloc, which the public entry points turn into their failure
 * result; nothing here may be reached from code that cannot catch it.
 */
#ifndef PLINX_PTR_TABLE_H
#define PLINX_PTR_TABLE_H

#include <stdint.h>
#include <stdlib.h>

#include <new>

namespace plinx_internal {

template <typename V>
class ptr_table {
  public:
    ptr_table() = default;
    ptr_table(const ptr_table &) = delete;
    ptr_table &operator=(const ptr_table &) = delete;
    ptr_table(ptr_table &&other) noexcept { take(other); }
    ptr_table &operator=(ptr_table &&other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~ptr_table() { release(); }

    size_t size() const { return count_; }

    /* Makes room for n entries without growing again. */
    void reserve(size_t n) {
        size_t want = 16;
        while (want < 2 * n) want *= 2;
        if (want > cap_) rehash(want);
    }

    /* The value stored for key, or null. */
    V *find(const void *key) const {
        if (!cap_) return nullptr;
        size_t i = slot_of(key);
        while (keys_[i]) {
            if (keys_[i] == (uintptr_t)key) return &values_[i];
            i = (i + 1) & (cap_ - 1);
        }
        return nullptr;
    }

    bool contains(const void *key) const { return find(key) != nullptr; }

    /* Adds key with value when absent. True when it was added; false
     * when the key was there already (its value is left alone). */
    bool insert(const void *key, const V &value) {
        if (2 * (count_ + 1) > cap_) rehash(cap_ ? cap_ * 2 : 16);
        size_t i = slot_of(key);
        while (keys_[i]) {
            if (keys_[i] == (uintptr_t)key) return false;
            i = (i + 1) & (cap_ - 1);
        }
        keys_[i] = (uintptr_t)key;
        values_[i] = value;
        count_++;
        return true;
    }

    /* Sets the value of key, adding it when absent. */
    void set(const void *key, const V &value) {
        V *found = find(key);
        if (found)
            *found = value;
        else
            insert(key, value);
    }

  private:
    uintptr_t *keys_ = nullptr; /* 0 marks a free slot; node addresses are never 0 */
    V *values_ = nullptr;
    size_t cap_ = 0;
    size_t count_ = 0;

    size_t slot_of(const void *key) const {
        uint64_t h = (uint64_t)(uintptr_t)key * 0x9E3779B97F4A7C15ULL;
        return (size_t)(h >> 32) & (cap_ - 1);
    }

    void rehash(size_t new_cap) {
        uintptr_t *keys = (uintptr_t *)calloc(new_cap, sizeof(uintptr_t));
        V *values = (V *)malloc(new_cap * sizeof(V));
        if (!keys || !values) {
            free(keys);
            free(values);
            throw std::bad_alloc();
        }
        uintptr_t *old_keys = keys_;
        V *old_values = values_;
        size_t old_cap = cap_;
        keys_ = keys;
        values_ = values;
        cap_ = new_cap;
        count_ = 0;
        for (size_t i = 0; i < old_cap; i++) {
            if (!old_keys[i]) continue;
            size_t j = slot_of((const void *)old_keys[i]);
            while (keys_[j]) j = (j + 1) & (cap_ - 1);
            keys_[j] = old_keys[i];
            values_[j] = old_values[i];
            count_++;
        }
        free(old_keys);
        free(old_values);
    }

    void take(ptr_table &other) {
        keys_ = other.keys_;
        values_ = other.values_;
        cap_ = other.cap_;
        count_ = other.count_;
        other.keys_ = nullptr;
        other.values_ = nullptr;
        other.cap_ = other.count_ = 0;
    }

    void release() {
        free(keys_);
        free(values_);
        keys_ = nullptr;
        values_ = nullptr;
        cap_ = count_ = 0;
    }
};

/* A set of node addresses. */
class ptr_set {
  public:
    bool insert(const void *key) { return table_.insert(key, 1); }
    bool contains(const void *key) const { return table_.contains(key); }
    size_t size() const { return table_.size(); }
    void reserve(size_t n) { table_.reserve(n); }

  private:
    ptr_table<unsigned char> table_;
};

} // namespace plinx_internal

#endif /* PLINX_PTR_TABLE_H */
