/*
 * Keeps one current PC and data segment per thread; a Session swaps in its own pair and later
 * restores the earlier one, so nested sessions must end in reverse order.
 */
#include "program/globals.h"

#include <cassert>

namespace intro {
namespace {
thread_local platform::Pc* current_pc = nullptr;
thread_local Globals* current_globals = nullptr;
}  // namespace

platform::Pc& Pc() {
  assert(current_pc != nullptr && "no intro::Session is bound");
  return *current_pc;
}

Globals& G() {
  assert(current_globals != nullptr && "no intro::Session is bound");
  return *current_globals;
}

Session::Session(platform::Pc& pc)
    : previous_pc_(current_pc), previous_globals_(current_globals) {
  current_pc = &pc;
  current_globals = &globals_;
  // Points into the PC's own memory, so the PC must outlive the session.
  globals_.VideoMemory = pc.Memory() + platform::kVideoMemory;
}

Session::~Session() {
  current_pc = previous_pc_;
  current_globals = previous_globals_;
}

}  // namespace intro
