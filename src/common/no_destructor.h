// A value that is built on first use and never destroyed.
#pragma once

#include <new>
#include <utility>

namespace common {

// Holds a T whose destructor never runs. The module's unload routine runs after the C++ static
// destructors when a host exits without unloading it first (the ELF loader finalises a library
// that is still loaded after the process's exit handlers), so every object that routine touches
// must still be intact then; the process's end reclaims the memory.
template <typename T>
class NoDestructor {
 public:
  template <typename... Arguments>
  explicit NoDestructor(Arguments&&... arguments) {
    new (storage_) T(std::forward<Arguments>(arguments)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  ~NoDestructor() = default;

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  T* operator->() { return &get(); }
  T& operator*() { return get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace common
