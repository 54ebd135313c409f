// The terminal chat's names, under a lock.
#include "host/core/name_source.h"

namespace robothost {

// A later Set for the same number replaces its name.
void KnownNames::Set(const std::string& qq, const std::string& name) {
  const std::lock_guard lock(mutex_);
  names_[qq] = name;
}

std::optional<std::string> KnownNames::Find(const std::string& qq) const {
  const std::lock_guard lock(mutex_);
  const auto known = names_.find(qq);
  if (known == names_.end()) return std::nullopt;
  return known->second;
}

std::vector<std::pair<std::string, std::string>> KnownNames::All() const {
  const std::lock_guard lock(mutex_);
  // The names are copied under the lock. They come in text order of the numbers, so "100" comes
  // before "99".
  return {names_.begin(), names_.end()};
}

// Answers at once on the caller's thread, before returning. The lock in Find is released before
// `answer` runs.
void KnownNames::Lookup(const std::string& qq, Answer answer) { answer(Find(qq)); }

}  // namespace robothost
