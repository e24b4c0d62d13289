/*
 * Fills a dump thread context in x86-64 layout from one of two register sources: the ucontext a
 * signal handler receives, or the register and floating-point structures read from a traced
 * thread. Both paths zero the record, mark it kContextFull, and copy the general registers, flags
 * and segment selectors. They then copy the FXSAVE-format floating-point area and repeat its MxCsr
 * in the record's own field.
 */
#include "platform/crash/cpu_context.h"

#include <cstdint>
#include <cstring>

namespace cpu_context {

// The floating-point state is copied byte for byte into FltSave, so the two layouts must have the
// same size.
static_assert(sizeof(user_fpregs_struct) == sizeof(minidump::FxSaveArea));

void FromSignalContext(const ucontext_t& context, minidump::ContextAmd64* pOut) {
  // Zeroing first leaves every field this function does not set as zero, and also the
  // floating-point area when the context has none.
  std::memset(pOut, 0, sizeof *pOut);
  const greg_t* g = context.uc_mcontext.gregs;
  pOut->ContextFlags = minidump::kContextFull;
  pOut->Rax = static_cast<std::uint64_t>(g[REG_RAX]);
  pOut->Rcx = static_cast<std::uint64_t>(g[REG_RCX]);
  pOut->Rdx = static_cast<std::uint64_t>(g[REG_RDX]);
  pOut->Rbx = static_cast<std::uint64_t>(g[REG_RBX]);
  pOut->Rsp = static_cast<std::uint64_t>(g[REG_RSP]);
  pOut->Rbp = static_cast<std::uint64_t>(g[REG_RBP]);
  pOut->Rsi = static_cast<std::uint64_t>(g[REG_RSI]);
  pOut->Rdi = static_cast<std::uint64_t>(g[REG_RDI]);
  pOut->R8 = static_cast<std::uint64_t>(g[REG_R8]);
  pOut->R9 = static_cast<std::uint64_t>(g[REG_R9]);
  pOut->R10 = static_cast<std::uint64_t>(g[REG_R10]);
  pOut->R11 = static_cast<std::uint64_t>(g[REG_R11]);
  pOut->R12 = static_cast<std::uint64_t>(g[REG_R12]);
  pOut->R13 = static_cast<std::uint64_t>(g[REG_R13]);
  pOut->R14 = static_cast<std::uint64_t>(g[REG_R14]);
  pOut->R15 = static_cast<std::uint64_t>(g[REG_R15]);
  pOut->Rip = static_cast<std::uint64_t>(g[REG_RIP]);
  pOut->EFlags = static_cast<std::uint32_t>(g[REG_EFL]);
  // cs, gs, fs and ss share one slot, 16 bits each.
  const std::uint64_t nSegments = static_cast<std::uint64_t>(g[REG_CSGSFS]);
  // Example: a slot value of 0x002B000000000033 gives SegCs 0x33, SegGs 0, SegFs 0 and SegSs 0x2B.
  pOut->SegCs = static_cast<std::uint16_t>(nSegments);
  pOut->SegGs = static_cast<std::uint16_t>(nSegments >> 16);
  pOut->SegFs = static_cast<std::uint16_t>(nSegments >> 32);
  pOut->SegSs = static_cast<std::uint16_t>(nSegments >> 48);
  std::uint16_t nDs = 0;
  std::uint16_t nEs = 0;
  // The signal context has no slots for ds and es, so these are the values of the thread running
  // this code.
  asm("mov %%ds, %0" : "=r"(nDs));
  asm("mov %%es, %0" : "=r"(nEs));
  pOut->SegDs = nDs;
  pOut->SegEs = nEs;
  // Without floating-point state in the context, FltSave and MxCsr stay zero.
  if (context.uc_mcontext.fpregs) {
    std::memcpy(&pOut->FltSave, context.uc_mcontext.fpregs, sizeof pOut->FltSave);
    pOut->MxCsr = pOut->FltSave.MxCsr;
  }
}

void FromTracedThread(const user_regs_struct& regs, const user_fpregs_struct& fpregs,
                      minidump::ContextAmd64* pOut) {
  std::memset(pOut, 0, sizeof *pOut);
  pOut->ContextFlags = minidump::kContextFull;
  pOut->Rax = regs.rax;
  pOut->Rcx = regs.rcx;
  pOut->Rdx = regs.rdx;
  pOut->Rbx = regs.rbx;
  pOut->Rsp = regs.rsp;
  pOut->Rbp = regs.rbp;
  pOut->Rsi = regs.rsi;
  pOut->Rdi = regs.rdi;
  pOut->R8 = regs.r8;
  pOut->R9 = regs.r9;
  pOut->R10 = regs.r10;
  pOut->R11 = regs.r11;
  pOut->R12 = regs.r12;
  pOut->R13 = regs.r13;
  pOut->R14 = regs.r14;
  pOut->R15 = regs.r15;
  pOut->Rip = regs.rip;
  pOut->EFlags = static_cast<std::uint32_t>(regs.eflags);
  // Each selector comes in its own wider field here; only the low 16 bits are kept.
  pOut->SegCs = static_cast<std::uint16_t>(regs.cs);
  pOut->SegDs = static_cast<std::uint16_t>(regs.ds);
  pOut->SegEs = static_cast<std::uint16_t>(regs.es);
  pOut->SegFs = static_cast<std::uint16_t>(regs.fs);
  pOut->SegGs = static_cast<std::uint16_t>(regs.gs);
  pOut->SegSs = static_cast<std::uint16_t>(regs.ss);
  std::memcpy(&pOut->FltSave, &fpregs, sizeof pOut->FltSave);
  pOut->MxCsr = pOut->FltSave.MxCsr;
}

}  // namespace cpu_context
