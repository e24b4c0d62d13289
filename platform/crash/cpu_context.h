#pragma once
// Register contexts in the dump's x86-64 layout, from a signal's ucontext or from ptrace.
#include <sys/ucontext.h>
#include <sys/user.h>

#include "platform/crash/minidump_format.h"

namespace cpu_context {

void FromSignalContext(const ucontext_t& context, minidump::ContextAmd64* pOut);
void FromTracedThread(const user_regs_struct& regs, const user_fpregs_struct& fpregs,
                      minidump::ContextAmd64* pOut);

}  // namespace cpu_context
