// The host's one result shape for a call that can fail: Status (ok, or why not) and Result<T>
// (a value, or the Status that says why there is none). Header only, seen by every host layer.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace robothost {

// Ok, or an error with its message (UTF-8, for the log or the operator). An ok Status holds no
// string, so returning one costs nothing on the path that succeeds.
class [[nodiscard]] Status {
 public:
  Status() = default;

  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !message_.has_value(); }
  // The error's message; empty for an ok Status.
  const std::string& message() const { return ok() ? Empty() : *message_; }

 private:
  explicit Status(std::string message) : message_(std::move(message)) {}
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }

  std::optional<std::string> message_;
};

// A value of type T, or the error Status that says why there is none. Built implicitly from
// either, so a function returns its value or Status::Error(...) as it stands.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {
    // An ok Status without a value would be a result with nothing in it.
    if (status_.ok()) status_ = Status::Error("no value");
  }

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  // The error's message; empty when there is a value.
  const std::string& message() const { return status_.message(); }

  // The value; only when ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  Status status_;
  std::optional<T> value_;
};

}  // namespace robothost
