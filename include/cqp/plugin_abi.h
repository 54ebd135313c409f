// The plugin's binary interface as a robot host and the module both see it: the calling
// convention of the exports and of the host API, the function types of the exports by their
// number of text arguments, and the five texts of a chat command.
#pragma once

#include <string>

// The Windows standard calling convention (stdcall): the robot host calls every export with it
// and the module calls api_kick_group with it. It differs from the default only on 32-bit x86.
#if defined(__i386__)
#define CQP_STDCALL __attribute__((stdcall))
#else
#define CQP_STDCALL
#endif

namespace cqp {

// Exports taking 0, 1, 3 or 5 texts; every one returns a text.
using Export0 = const char*(CQP_STDCALL*)();
using Export1 = const char*(CQP_STDCALL*)(const char*);
using Export3 = const char*(CQP_STDCALL*)(const char*, const char*, const char*);
using Export5 = const char*(CQP_STDCALL*)(const char*, const char*, const char*, const char*,
                                          const char*);

// The host API function api_kick_group(group, member); its result is ignored.
using KickGroupFunction = int(CQP_STDCALL*)(const char* group, const char* member);

// The five texts (GBK) a robot host passes to every chat command export, in argument order.
struct CommandArgs {
  std::string parameter;  // argument 1: what the user wrote in place of the command's hint
  std::string arg2;       // argument 2: read by no command
  std::string group;      // argument 3: the group number
  std::string sender;     // argument 4: the sender's QQ number, key of every per-user record
  std::string arg5;       // argument 5: read by no command
};

}  // namespace cqp
