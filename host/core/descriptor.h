// The plugin's command descriptor: the text `info` returns, read into its command entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/base/status.h"

namespace robothost {

// One command as the descriptor states it; every field holds the GBK bytes of its line.
struct CommandEntry {
  std::string title;
  std::string version;
  std::string author;
  std::string description;
  std::string trigger_prefix;
  std::string param_hint;
  std::string trigger_suffix;
  std::string export_name;
  // Lines 9 and 10 hold values every entry carries the same ("1" and "假"); this host reads
  // them with the rest of the entry and does not act on them.
  std::string fixed_flag;
  std::string fixed_truth;

  // A command takes a parameter when it names a hint or a closing text for one.
  bool TakesParameter() const { return !param_hint.empty() || !trigger_suffix.empty(); }
};

// Reads a descriptor: entries of ten lines, each line ended by CR LF (a bare LF is accepted
// too), consecutive entries separated by an empty line and a line of five hyphens. Returns an
// error with a Chinese message for the operator for an empty text, an entry of fewer than ten
// lines or a missing separator; `entries` then holds what was read before.
Status ParseDescriptor(std::string_view gbk_text, std::vector<CommandEntry>& entries);

// The name the operator knows a command by, in UTF-8: its trigger ("@喂养", "@猜数[…]" for a
// trigger that takes a parameter), or its title when it has no trigger.
std::string CommandName(const CommandEntry& entry);

}  // namespace robothost
