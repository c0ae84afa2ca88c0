// An intrusive doubly linked list: a node appends itself at the tail of its
// list when made and unlinks itself when destroyed. Drivers and units are
// nodes; the server owns the heads.
#pragma once

namespace zel::server {

class List {
public:
    explicit List(List** head) : head_(head)
    {
        List* tail = *head_;
        while (tail && tail->next_)
            tail = tail->next_;
        if (tail) {
            tail->next_ = this;
            prev_ = tail;
        } else {
            *head_ = this;
        }
    }
    virtual ~List()
    {
        if (prev_)
            prev_->next_ = next_;
        else if (*head_ == this)
            *head_ = next_;
        if (next_)
            next_->prev_ = prev_;
    }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    List* next() const { return next_; }
    List* prev() const { return prev_; }

private:
    List* next_ = nullptr;
    List* prev_ = nullptr;
    List** head_;
};

// Iterates the nodes of a list as T (every node of the list is a T).
template <class T>
class ListRange {
public:
    explicit ListRange(List* head) : head_(head) {}
    struct Iterator {
        List* node;
        T& operator*() const { return *static_cast<T*>(node); }
        T* operator->() const { return static_cast<T*>(node); }
        Iterator& operator++()
        {
            node = node->next();
            return *this;
        }
        bool operator!=(const Iterator& o) const { return node != o.node; }
    };
    Iterator begin() const { return {head_}; }
    Iterator end() const { return {nullptr}; }

private:
    List* head_;
};

} // namespace zel::server
