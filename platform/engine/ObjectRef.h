#pragma once
// Weak handle to an engine object: compares equal to null once the object has been freed.
#include <cstddef>
#include <memory>
#include <type_traits>

#include "platform/engine/Object.h"

namespace engine {

template <typename T>
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(std::nullptr_t) {}
  ObjectRef(T* object) : ptr_(object), token_(object ? object->lifeToken() : nullptr) {}
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  ObjectRef(const ObjectRef<U>& other) : ObjectRef(static_cast<T*>(other.get())) {}

  T* get() const { return token_ && token_->alive ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() {
    ptr_ = nullptr;
    token_.reset();
  }

  friend bool operator==(const ObjectRef& ref, std::nullptr_t) { return ref.get() == nullptr; }
  friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.get() == b.get(); }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<const LifeToken> token_;
};

}  // namespace engine
