// An owning, copyable pointer with value semantics: copies copy the pointee, comparison
// compares the pointees. Empty only after being moved from.
#pragma once

#include <utility>

namespace zrl::ir {

template <class T>
class Box {
public:
    Box() : ptr_(new T()) {}
    Box(T value) : ptr_(new T(std::move(value))) {}  // NOLINT(google-explicit-constructor)
    // Copying an emptied box gives another empty box.
    Box(const Box& other) : ptr_(other.ptr_ ? new T(*other.ptr_) : nullptr) {}
    Box(Box&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Box& operator=(const Box& other) {
        if (this != &other) {
            // The copy is made first, so if copying T throws, this box keeps its pointee. After
            // the swap, copy deletes the old one.
            Box copy(other);
            std::swap(ptr_, copy.ptr_);
        }
        return *this;
    }
    Box& operator=(Box&& other) noexcept {
        if (this != &other) {
            // old keeps the previous pointee alive until the end of the block. This matters when
            // other lives inside that pointee, as when a tree is replaced by its own child: the
            // child is taken out before its parent is deleted.
            Box old(std::move(*this));
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    ~Box() { delete ptr_; }

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_; }
    const T* operator->() const { return ptr_; }
    T* get() { return ptr_; }
    const T* get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    friend bool operator==(const Box& a, const Box& b) {
        // Two empty boxes are equal; an empty and a full one are not.
        if (a.ptr_ == nullptr || b.ptr_ == nullptr) return a.ptr_ == b.ptr_;
        return *a.ptr_ == *b.ptr_;
    }

private:
    T* ptr_;
};

}  // namespace zrl::ir
