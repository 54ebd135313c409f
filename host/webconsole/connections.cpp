// The console's connection table: caps per address and in all, and the choice of whom to close.
#include "host/webconsole/connections.h"

namespace robothost::webconsole {

// Past the per-address cap, the longest-waiting connection of the same address is closed to make
// room; past the total cap, the longest-waiting of any address. When none is waiting, `admitted`
// stays false and the table is unchanged. A new connection starts as waiting from `now`.
ConnectionTable::Admission ConnectionTable::Admit(Id id, const std::string& address,
                                                  Clock::time_point now) {
  Admission admission;
  if (held_by(address) >= kPerAddress) {
    admission.evicted = LongestWaiting(&address);
    if (!admission.evicted) return admission;
  } else if (connections_.size() >= kTotal) {
    admission.evicted = LongestWaiting(nullptr);
    if (!admission.evicted) return admission;
  }
  if (admission.evicted) Forget(*admission.evicted);
  connections_[id] = Held{address, true, now};
  ++per_address_[address];
  admission.admitted = true;
  return admission;
}

// An id not in the table is ignored.
void ConnectionTable::Waiting(Id id, Clock::time_point since) {
  if (const auto found = connections_.find(id); found != connections_.end()) {
    found->second.waiting = true;
    found->second.since = since;
  }
}

void ConnectionTable::Busy(Id id) {
  if (const auto found = connections_.find(id); found != connections_.end()) {
    found->second.waiting = false;
  }
}

void ConnectionTable::Release(Id id) { Forget(id); }

std::size_t ConnectionTable::held_by(const std::string& address) const {
  const auto found = per_address_.find(address);
  return found == per_address_.end() ? 0 : found->second;
}

std::optional<ConnectionTable::Id> ConnectionTable::LongestWaiting(
    const std::string* address) const {
  std::optional<Id> longest;
  Clock::time_point since{};
  for (const auto& [id, held] : connections_) {
    if (!held.waiting || (address != nullptr && held.address != *address)) continue;
    // Busy connections are never chosen; on equal times the first one found is kept.
    if (!longest || held.since < since) {
      longest = id;
      since = held.since;
    }
  }
  return longest;
}

// Forgetting an unknown id does nothing. Otherwise the address's count drops and its entry goes at
// zero, so held_by reads 0 again.
void ConnectionTable::Forget(Id id) {
  const auto found = connections_.find(id);
  if (found == connections_.end()) return;
  const auto count = per_address_.find(found->second.address);
  if (--count->second == 0) per_address_.erase(count);
  connections_.erase(found);
}

}  // namespace robothost::webconsole
