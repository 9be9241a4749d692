#pragma once
// Shared state keyed by type, owned for the whole run.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace host {

class StateRegistry {
 public:
  // Keeps the first value of a type; a later one is released and false is returned.
  template <class T>
  bool manage(std::unique_ptr<T> value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] =
        entries_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)));
    return inserted;
  }

  // The registered value, or nullptr. The registry's lock is held only for the lookup.
  template <class T>
  T* try_get() {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::type_index(typeid(T)));
    return it == entries_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};

}  // namespace host
