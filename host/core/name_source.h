// Where the host's nickname service finds the name of a QQ number: the names the terminal chat
// knows, or (in a QQ group) the chat service itself. The service answers the plugin's lookup
// with whatever its source gives.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace robothost {

class NameSource {
 public:
  // The name (UTF-8), or nothing when the source does not know it.
  using Answer = std::function<void(std::optional<std::string> name)>;

  virtual ~NameSource() = default;

  // Looks up the name of `qq` (1 to 20 ASCII digits) and calls `answer` exactly once, on any
  // thread, possibly before returning. Never waits long itself: a source that has to ask
  // elsewhere answers when the answer comes, and the service does not wait beyond its deadline.
  virtual void Lookup(const std::string& qq, Answer answer) = 0;
};

// The names the terminal chat knows: the one last used with each QQ number (--name, /qq, /name).
// Thread-safe: the chat sets them while the service reads them.
class KnownNames final : public NameSource {
 public:
  void Set(const std::string& qq, const std::string& name);
  std::optional<std::string> Find(const std::string& qq) const;
  // Every QQ number with its name, in the order of the numbers' texts.
  std::vector<std::pair<std::string, std::string>> All() const;

  void Lookup(const std::string& qq, Answer answer) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> names_;
};

}  // namespace robothost
