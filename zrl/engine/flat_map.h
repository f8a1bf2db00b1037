// An ordered map over a sorted vector: iteration in ascending key order, cheap for the few
// entries a pool or reservoir holds.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace zrl::engine {

template <class K, class V>
class FlatMap {
public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }

    V* find(const K& key) {
        auto it = lower(key);
        return it != items_.end() && it->first == key ? &it->second : nullptr;
    }
    const V* find(const K& key) const {
        auto it = std::lower_bound(items_.begin(), items_.end(), key,
                                   [](const value_type& item, const K& k) { return item.first < k; });
        return it != items_.end() && it->first == key ? &it->second : nullptr;
    }
    bool contains(const K& key) const { return find(key) != nullptr; }
    // find, trying the entry at `hint` first; `hint` is left at the entry's position, so a
    // caller that looks up the same key again finds it without a search.
    V* find(const K& key, std::size_t& hint) {
        if (hint < items_.size() && items_[hint].first == key) return &items_[hint].second;
        auto it = lower(key);
        if (it == items_.end() || it->first != key) return nullptr;
        hint = static_cast<std::size_t>(it - items_.begin());
        return &it->second;
    }

    // The entry for `key`, created from `V{}` when missing.
    // operator[], trying the entry at `hint` first, as the hinted find.
    V& at_hint(const K& key, std::size_t& hint) {
        if (hint < items_.size() && items_[hint].first == key) return items_[hint].second;
        V& value = (*this)[key];
        hint = static_cast<std::size_t>(lower(key) - items_.begin());
        return value;
    }
    V& operator[](const K& key) {
        auto it = lower(key);
        if (it == items_.end() || it->first != key) it = items_.insert(it, value_type{key, V{}});
        return it->second;
    }
    // Sets the entry for `key` (added or replaced).
    void assign(const K& key, V value) { (*this)[key] = std::move(value); }

    friend bool operator==(const FlatMap&, const FlatMap&) = default;

private:
    iterator lower(const K& key) {
        return std::lower_bound(items_.begin(), items_.end(), key,
                                [](const value_type& item, const K& k) { return item.first < k; });
    }
    std::vector<value_type> items_;
};

}  // namespace zrl::engine
