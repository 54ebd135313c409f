// A section of a profile file as reads see it: the one shape in which every walk over a file's
// sections hands them out (the store, its functions and the front, the files read together).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace store {

class ProfileSection {
 public:
  ProfileSection(std::string_view name, std::string_view text, std::size_t body_begin,
                 std::size_t body_end)
      : name_(name), text_(text), body_begin_(body_begin), body_end_(body_end) {}

  // The section's name as the file writes it, without the brackets and blanks around it.
  std::string_view name() const { return name_; }

  // What ReadProfileValue yields for `key` in this section when the key exists (cut to
  // kLongestProfileValue bytes); nothing when it does not.
  std::optional<std::string_view> Value(std::string_view key) const;

 private:
  std::string_view name_;
  std::string_view text_;  // the whole file
  std::size_t body_begin_;
  std::size_t body_end_;
};

// What a walk over the sections of a file calls for each one; the section and the texts it
// views are valid only during the call.
using SectionVisitor = std::function<void(const ProfileSection&)>;

}  // namespace store
