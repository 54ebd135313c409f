// Declarations of the fourteen exports, with the host's calling convention and exported names.
#pragma once

#include "cqp/plugin_abi.h"
#include "export_names.h"

// Marks each declaration extern "C" with default visibility, so the symbol is exported whatever
// default visibility the build gives other symbols.
#define CQP_EXPORT extern "C" __attribute__((visibility("default")))

// CQP_EXPORT_SYMBOL comes from export_names.h and attaches the GBK name the host looks up.
CQP_EXPORT const char* CQP_STDCALL CqpInfo() CQP_EXPORT_SYMBOL(CqpInfo);
CQP_EXPORT const char* CQP_STDCALL CqpDayStamp() CQP_EXPORT_SYMBOL(CqpDayStamp);
CQP_EXPORT const char* CQP_STDCALL CqpTextBetween(const char* text, const char* start,
                                                  const char* end)
    CQP_EXPORT_SYMBOL(CqpTextBetween);
CQP_EXPORT const char* CQP_STDCALL CqpStripSpaces(const char* text)
    CQP_EXPORT_SYMBOL(CqpStripSpaces);
CQP_EXPORT const char* CQP_STDCALL CqpFetchNickname(const char* qq)
    CQP_EXPORT_SYMBOL(CqpFetchNickname);

// Gives every command export the same five-string signature as the definitions that
// CQP_COMMAND_EXPORT makes in exports.cpp.
#define CQP_DECLARE_COMMAND_EXPORT(symbol)                                                  \
  CQP_EXPORT const char* CQP_STDCALL symbol(const char* a1, const char* a2, const char* a3, \
                                            const char* a4, const char* a5)                 \
      CQP_EXPORT_SYMBOL(symbol)

// These nine declarations match the nine CQP_COMMAND_EXPORT definitions and the last nine Slot
// values, kFeedPet through kKickMember.
CQP_DECLARE_COMMAND_EXPORT(CqpFeedPet);
CQP_DECLARE_COMMAND_EXPORT(CqpPetInfo);
CQP_DECLARE_COMMAND_EXPORT(CqpWork);
CQP_DECLARE_COMMAND_EXPORT(CqpGuessNumber);
CQP_DECLARE_COMMAND_EXPORT(CqpToTraditional);
CQP_DECLARE_COMMAND_EXPORT(CqpToSimplified);
CQP_DECLARE_COMMAND_EXPORT(CqpMenu);
CQP_DECLARE_COMMAND_EXPORT(CqpNicknameLookup);
CQP_DECLARE_COMMAND_EXPORT(CqpKickMember);
