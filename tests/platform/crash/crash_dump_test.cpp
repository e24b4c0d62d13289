// Crashes of the probe program (the client's crash filter plus a way to fault), each in its
// own temporary folder (with its own state folder "state/" as XDG_STATE_HOME): how the
// process ends, the dump it leaves in dump/ beside itself (or in state/vemlo/dump/), what
// the dump holds and what LLDB reads from it.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <elf.h>
#include <regex>
#include <set>
#include <string>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/platform/crash/dump_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

using vemlo::test::ChildProcess;
using vemlo::test::TempFolder;

struct ProbeRun {
  int nStatus = 0;
  std::time_t nStart = 0;  // UTC seconds before the start and after the end of the run
  std::time_t nEnd = 0;
};

std::string CopyProbe(const TempFolder& folder) {
  folder.CopyIn(CRASH_PROBE_PATH, "crash_probe");
  return folder / "crash_probe";
}

std::string FolderOf(const std::string& program) { return program.substr(0, program.rfind('/') + 1); }

// The probe's environment: the given changes plus its own state folder beside it.
std::vector<std::string> ProbeEnvironment(const std::string& program,
                                          std::vector<std::string> environment = {"TZ=UTC0"}) {
  environment.push_back("XDG_STATE_HOME=" + FolderOf(program) + "state");
  return environment;
}

// Standard error of every probe run goes here, beside the probe.
std::string ProbeLog(const std::string& program) { return FolderOf(program) + "probe.log"; }

ProbeRun RunProbe(const std::string& program, const std::string& mode,
                  const std::vector<std::string>& environment = {"TZ=UTC0"}) {
  ProbeRun run;
  run.nStart = std::time(nullptr);
  ChildProcess child({program, mode}, ProbeEnvironment(program, environment), ProbeLog(program));
  EXPECT_TRUE(child.Started());
  child.Wait(std::chrono::seconds(60));
  run.nEnd = std::time(nullptr);
  EXPECT_TRUE(child.Status().has_value()) << "probe did not end";
  run.nStatus = child.Status().value_or(0);
  return run;
}

// The folder's names without the probe's own files.
std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names = vemlo::test::FolderNames(path);
  std::erase_if(names, [](const std::string& name) {
    return name == "probe.log" || name == "state" || name == "ready";
  });
  return names;
}

bool IsDumpName(const std::string& name) {
  static const std::regex pattern(R"(\d{8}_\d{6}(_\d+)?\.dmp)");
  return std::regex_match(name, pattern);
}

// The UTC time a dump name stands for, given the local offset the probe ran with.
std::time_t NameToUtc(const std::string& name, long nOffsetSeconds) {
  std::tm fields{};
  fields.tm_year = std::stoi(name.substr(0, 4)) - 1900;
  fields.tm_mon = std::stoi(name.substr(4, 2)) - 1;
  fields.tm_mday = std::stoi(name.substr(6, 2));
  fields.tm_hour = std::stoi(name.substr(9, 2));
  fields.tm_min = std::stoi(name.substr(11, 2));
  fields.tm_sec = std::stoi(name.substr(13, 2));
  return timegm(&fields) - nOffsetSeconds;
}

// The local name a UTC time gets under a fixed offset.
std::string UtcToName(std::time_t nUtc, long nOffsetSeconds) {
  const std::time_t nLocal = nUtc + nOffsetSeconds;
  std::tm fields{};
  gmtime_r(&nLocal, &fields);
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d_%H%M%S.dmp", &fields);
  return name;
}

std::string RunLldb(const TempFolder& folder, const std::string& dump, const std::string& program,
                    const std::vector<std::string>& commands) {
  std::vector<std::string> argv = {LLDB_PATH, "--batch", "--no-lldbinit", "-c", dump, program};
  for (const std::string& command : commands) {
    argv.push_back("-o");
    argv.push_back(command);
  }
  const std::string output = folder / "lldb.txt";
  ChildProcess lldb(argv, {}, output);
  lldb.Wait(std::chrono::seconds(120));
  std::string text;
  vemlo::test::ReadWholeFile(output, text);
  return text;
}

// The GNU build ID in an ELF file's section headers.
std::string FileBuildId(const std::string& path) {
  std::string bytes;
  if (!vemlo::test::ReadWholeFile(path, bytes) || bytes.size() < sizeof(Elf64_Ehdr)) return {};
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  for (int i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    std::memcpy(&section, bytes.data() + header.e_shoff + i * sizeof section, sizeof section);
    if (section.sh_type != SHT_NOTE) continue;
    for (std::uint64_t at = section.sh_offset; at + sizeof(Elf64_Nhdr) <= section.sh_offset + section.sh_size;) {
      Elf64_Nhdr note;
      std::memcpy(&note, bytes.data() + at, sizeof note);
      const std::uint64_t name = at + sizeof note;
      const std::uint64_t desc = name + ((note.n_namesz + 3) & ~3u);
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && bytes.compare(name, 4, std::string("GNU\0", 4)) == 0) {
        return bytes.substr(desc, note.n_descsz);
      }
      at = desc + ((note.n_descsz + 3) & ~3u);
    }
  }
  return {};
}

// The ELF files of the process, from the dump's own copy of /proc/self/maps.
std::set<std::string> MappedElfPaths(const crash_test::DumpContents& dump) {
  std::set<std::string> paths;
  const std::string maps = dump.Stream(minidump::kStreamLinuxMaps);
  std::size_t at = 0;
  while (at < maps.size()) {
    const std::size_t end = std::min(maps.find('\n', at), maps.size());
    const std::string line = maps.substr(at, end - at);
    at = end + 1;
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find(".so") != std::string::npos || path.find("crash_probe") != std::string::npos) paths.insert(path);
  }
  return paths;
}

// True when a register or stack word of a dumped thread points into [nBase, nBase + nSize).
bool ReferencedFromThreads(const crash_test::DumpContents& dump, std::uint64_t nBase, std::uint64_t nSize) {
  const auto inside = [&](std::uint64_t value) { return value >= nBase && value - nBase < nSize; };
  for (const crash_test::DumpThreadInfo& thread : dump.threads) {
    const minidump::ContextAmd64& c = thread.context;
    for (std::uint64_t value : {c.Rax, c.Rbx, c.Rcx, c.Rdx, c.Rsi, c.Rdi, c.Rbp, c.Rsp, c.R8, c.R9,
                                c.R10, c.R11, c.R12, c.R13, c.R14, c.R15, c.Rip}) {
      if (inside(value)) return true;
    }
    for (std::size_t i = 0; i + 8 <= thread.stack.size(); i += 8) {
      std::uint64_t value;
      std::memcpy(&value, thread.stack.data() + i, 8);
      if (inside(value)) return true;
    }
  }
  return false;
}

struct FaultCase {
  const char* szMode;
  int nSignal;
  const char* szFunction;   // must show in the faulting thread's backtrace
  const char* szSignalName; // as LLDB names the stop reason
};

void PrintTo(const FaultCase& c, std::ostream* pOut) { *pOut << c.szMode; }

class CrashDumpTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CrashDumpTest, LeavesOneDumpThatLldbReads) {
  const FaultCase& c = GetParam();
  TempFolder folder;
  const std::string program = CopyProbe(folder);
  const ProbeRun run = RunProbe(program, c.szMode);

  // Ended by the faulting signal, without a core dump.
  ASSERT_TRUE(WIFSIGNALED(run.nStatus)) << "status " << run.nStatus;
  EXPECT_EQ(WTERMSIG(run.nStatus), c.nSignal);
  EXPECT_FALSE(WCOREDUMP(run.nStatus));

  // Exactly one dump, named after the time of the crash (UTC here), in a new dump/ folder.
  const std::vector<std::string> names = ListFolder(folder / "dump");
  ASSERT_EQ(names.size(), 1u) << "dump/ holds " << names.size() << " entries";
  ASSERT_TRUE(IsDumpName(names[0])) << names[0];
  const std::time_t nNamed = NameToUtc(names[0], 0);
  EXPECT_GE(nNamed, run.nStart);
  EXPECT_LE(nNamed, run.nEnd);

  // Well-formed, with the fault as it happened.
  const std::string dumpPath = folder / ("dump/" + names[0]);
  std::string error;
  const std::optional<crash_test::DumpContents> dump = crash_test::ReadDump(dumpPath, error);
  ASSERT_TRUE(dump) << error;
  EXPECT_EQ(dump->exception.Exception.ExceptionCode, static_cast<std::uint32_t>(c.nSignal));
  ASSERT_FALSE(dump->threads.empty());
  EXPECT_EQ(dump->threads[0].nThreadId, dump->exception.ThreadId);
  EXPECT_EQ(dump->threads[0].context.ContextFlags, minidump::kContextFull);
  EXPECT_FALSE(dump->threads[0].stack.empty());
  // The main thread (blocked or faulting) and the two idle threads at least.
  EXPECT_GE(dump->threads.size(), 3u);
  for (const std::uint32_t nType : {minidump::kStreamLinuxMaps, minidump::kStreamLinuxProcStatus,
                                    minidump::kStreamLinuxCmdLine, minidump::kStreamLinuxAuxv,
                                    minidump::kStreamLinuxCpuInfo}) {
    EXPECT_FALSE(dump->Stream(nType).empty()) << "stream " << nType;
  }
  EXPECT_NE(dump->Stream(minidump::kStreamLinuxCmdLine).find(c.szMode), std::string::npos);

  // Modules: the probe (the main executable) first with its build ID, the vDSO as
  // linux-gate.so; besides those exactly the mapped ELF files that a register or stack word
  // points into.
  ASSERT_FALSE(dump->modules.empty());
  EXPECT_EQ(dump->modules[0].strPath, program);
  EXPECT_EQ(dump->modules[0].buildId, FileBuildId(program));
  std::set<std::string> listed;
  for (const crash_test::DumpModuleInfo& module : dump->modules) {
    listed.insert(module.strPath);
    if (module.strPath == program || module.strPath == "linux-gate.so") continue;
    EXPECT_TRUE(ReferencedFromThreads(*dump, module.nBase, module.nSize)) << module.strPath;
  }
  EXPECT_TRUE(listed.count("linux-gate.so"));
  EXPECT_LT(listed.size(), MappedElfPaths(*dump).size() + 1) << "the module filter kept every module";

  // What crash processors read beyond the basics: thread names as the kernel has them, the
  // product annotations, the product version on the product's own modules.
  EXPECT_EQ(dump->threadNames.size(), dump->threads.size());
  std::multiset<std::string> threadNames;
  for (const auto& [id, name] : dump->threadNames) threadNames.insert(name);
  EXPECT_EQ(threadNames.count("idle-0"), 1u);
  EXPECT_EQ(threadNames.count("idle-1"), 1u);
  EXPECT_EQ(dump->annotations.at("prod"), "Vemlo");
  EXPECT_EQ(dump->annotations.at("ptype"), "browser");
  // The probe carries no version note: its module has no version record.
  EXPECT_EQ(dump->modules[0].versionInfo.Signature, 0u);
  // A fault the kernel raised names no sender.
  EXPECT_EQ(dump->exception.Exception.NumberParameters, 0u);

  // The crash filter logged the dump's path.
  std::string log;
  vemlo::test::ReadWholeFile(ProbeLog(program), log);
  EXPECT_TRUE(std::regex_search(log, std::regex("crash_probe\\[[0-9]+\\] [-0-9T:.]+ error crash-dump: " + dumpPath + "\n")))
      << log;

  // LLDB: the faulting thread stops for the signal inside the faulting function; the idle
  // threads' own stacks unwind to where they wait.
  const std::string lldb = RunLldb(folder, dumpPath, program,
                                   {"thread backtrace -c 30", "thread backtrace all -c 30"});
  const std::size_t nAll = lldb.find("thread backtrace all");
  ASSERT_NE(nAll, std::string::npos) << lldb;
  const std::string crashing = lldb.substr(0, nAll);
  EXPECT_NE(crashing.find(std::string("stop reason = signal ") + c.szSignalName), std::string::npos) << lldb;
  EXPECT_NE(crashing.find(c.szFunction), std::string::npos) << lldb;
  EXPECT_NE(lldb.find("IdleThreadWait", nAll), std::string::npos) << lldb;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashDumpTest,
    ::testing::Values(FaultCase{"null-write", SIGSEGV, "CrashByNullWrite", "SIGSEGV"},
                      FaultCase{"abort", SIGABRT, "CrashByAbort", "SIGABRT"},
                      FaultCase{"illegal-instruction", SIGILL, "CrashByIllegalInstruction", "SIGILL"},
                      FaultCase{"divide-by-zero", SIGFPE, "CrashByDivideByZero", "SIGFPE"},
                      FaultCase{"trap", SIGTRAP, "CrashByTrap", "SIGTRAP"},
                      FaultCase{"worker-thread", SIGSEGV, "CrashByNullWrite", "SIGSEGV"},
                      FaultCase{"stack-overflow", SIGSEGV, "CrashByStackOverflow", "SIGSEGV"},
                      FaultCase{"deep-stack", SIGABRT, "CrashAtDepth", "SIGABRT"},
                      // The walk goes through the vDSO's frame to the function that called it.
                      FaultCase{"vdso", SIGSEGV, "CrashInsideVdso", "SIGSEGV"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      std::string name = info.param.szMode;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// The one dump in a folder, read; fails the test when there is not exactly one.
std::optional<crash_test::DumpContents> OnlyDump(const std::string& dumpFolder, std::string* pPath = nullptr) {
  const std::vector<std::string> names = ListFolder(dumpFolder);
  EXPECT_EQ(names.size(), 1u) << dumpFolder;
  if (names.size() != 1) return std::nullopt;
  EXPECT_TRUE(IsDumpName(names[0])) << names[0];
  std::string error;
  auto dump = crash_test::ReadDump(dumpFolder + "/" + names[0], error);
  EXPECT_TRUE(dump) << error;
  if (pPath) *pPath = dumpFolder + "/" + names[0];
  return dump;
}

// A dump/ the probe cannot use sends the dump to the state folder; the program folder's
// entry is left as it was.
struct UnusableFolderCase {
  const char* szName;
  void (*prepare)(const TempFolder& folder);
  const char* szDumpEntry;  // what "dump" must still be afterwards: "file", "link" or ""
};

void PrintTo(const UnusableFolderCase& c, std::ostream* pOut) { *pOut << c.szName; }

class CrashDumpUnusableFolderTest : public ::testing::TestWithParam<UnusableFolderCase> {};

TEST_P(CrashDumpUnusableFolderTest, DumpGoesToTheStateFolder) {
  const UnusableFolderCase& c = GetParam();
  TempFolder folder;
  const std::string program = CopyProbe(folder);
  c.prepare(folder);
  const ProbeRun run = RunProbe(program, "null-write");
  ASSERT_TRUE(WIFSIGNALED(run.nStatus));
  EXPECT_EQ(WTERMSIG(run.nStatus), SIGSEGV);
  EXPECT_FALSE(WCOREDUMP(run.nStatus));
  const auto dump = OnlyDump(folder / "state/vemlo/dump");
  ASSERT_TRUE(dump);
  EXPECT_EQ(dump->exception.Exception.ExceptionCode, static_cast<std::uint32_t>(SIGSEGV));
  struct stat info{};
  const bool bEntry = lstat((folder / "dump").c_str(), &info) == 0;
  if (std::string(c.szDumpEntry) == "file") {
    std::string contents;
    ASSERT_TRUE(vemlo::test::ReadWholeFile(folder / "dump", contents));
    EXPECT_EQ(contents, "not a folder");
  } else if (std::string(c.szDumpEntry) == "link") {
    EXPECT_TRUE(bEntry && S_ISLNK(info.st_mode));
    EXPECT_TRUE(ListFolder(folder / "elsewhere").empty()) << "the link was followed";
  } else {
    EXPECT_FALSE(bEntry);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, CrashDumpUnusableFolderTest,
    ::testing::Values(
        UnusableFolderCase{"file", [](const TempFolder& f) { f.Write("dump", "not a folder"); }, "file"},
        UnusableFolderCase{"link",
                           [](const TempFolder& f) {
                             f.MakeFolder("elsewhere");
                             ASSERT_EQ(symlink((f / "elsewhere").c_str(), (f / "dump").c_str()), 0);
                           },
                           "link"},
        UnusableFolderCase{"dangling_link",
                           [](const TempFolder& f) {
                             f.MakeFolder("elsewhere");
                             ASSERT_EQ(symlink((f / "elsewhere/dump").c_str(), (f / "dump").c_str()), 0);
                           },
                           "link"}),
    [](const ::testing::TestParamInfo<UnusableFolderCase>& info) { return std::string(info.param.szName); });

// A program folder the user cannot write (an install owned by root, run by another user):
// the dump goes to that user's state folder.
TEST(CrashDump, UnwritableProgramFolderPutsTheDumpInTheStateFolder) {
  TempFolder folder;
  const std::string program = CopyProbe(folder);
  folder.MakeFolder("state");
  // As root (whom no folder mode stops) the probe runs as "nobody" in a folder it cannot
  // write; as another user, in a folder made read-only.
  std::vector<std::string> argv = {program, "null-write"};
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    ASSERT_EQ(chown((folder / "state").c_str(), 65534, 65534), 0);
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  folder.Write("probe.log", "", 0666);
  if (geteuid() != 0) ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);
  ChildProcess child(argv, ProbeEnvironment(program), ProbeLog(program));
  child.Wait(std::chrono::seconds(60));
  chmod(folder.Path().c_str(), 0755);
  ASSERT_TRUE(child.Status() && WIFSIGNALED(*child.Status()));
  EXPECT_FALSE(vemlo::test::PathExists(folder / "dump"));
  const auto dump = OnlyDump(folder / "state/vemlo/dump");
  ASSERT_TRUE(dump);
  EXPECT_EQ(dump->nProcessId, static_cast<std::uint32_t>(child.Pid()));
  std::string log;
  vemlo::test::ReadWholeFile(ProbeLog(program), log);
  EXPECT_NE(log.find("warn crash-dump-folder: unusable=" + folder.Path() + "/dump/"), std::string::npos) << log;
}

// Every name the crash may take is already there: the old files stay as they were and the
// dump takes the name with "_2".
TEST(CrashDump, KeepsAFileOfTheSameNameAndTakesANumberedName) {
  TempFolder folder;
  const std::string program = CopyProbe(folder);
  folder.MakeFolder("dump");
  const std::time_t nNow = std::time(nullptr);
  for (std::time_t t = nNow - 1; t <= nNow + 30; ++t) folder.Write("dump/" + UtcToName(t, 0), "old");
  const std::size_t nBefore = ListFolder(folder / "dump").size();
  const ProbeRun run = RunProbe(program, "null-write");
  ASSERT_TRUE(WIFSIGNALED(run.nStatus));
  const std::vector<std::string> names = ListFolder(folder / "dump");
  EXPECT_EQ(names.size(), nBefore + 1);
  int nNew = 0;
  for (const std::string& name : names) {
    std::string contents;
    vemlo::test::ReadWholeFile(folder / ("dump/" + name), contents);
    if (contents == "old") continue;
    ++nNew;
    ASSERT_TRUE(std::regex_match(name, std::regex(R"(\d{8}_\d{6}_2\.dmp)"))) << name;
    std::string error;
    EXPECT_TRUE(crash_test::ReadDump(folder / ("dump/" + name), error)) << error;
    EXPECT_GE(NameToUtc(name, 0), run.nStart);
    EXPECT_LE(NameToUtc(name, 0), run.nEnd);
  }
  EXPECT_EQ(nNew, 1);
}

// Several processes crashing at once, most of them within one second: each leaves its own
// whole dump, none replaced, no temporary file left.
TEST(CrashDump, ProcessesCrashingTogetherEachLeaveAWholeDump) {
  TempFolder folder;
  const std::string program = CopyProbe(folder);
  const std::vector<std::string> modes = {"null-write", "abort", "null-write", "abort", "null-write", "abort"};
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (const std::string& mode : modes) {
    children.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{program, mode},
                                                      ProbeEnvironment(program)));
  }
  std::map<std::uint32_t, int> expected;
  for (std::size_t i = 0; i < children.size(); ++i) {
    children[i]->Wait(std::chrono::seconds(60));
    ASSERT_TRUE(children[i]->Status() && WIFSIGNALED(*children[i]->Status()));
    expected[static_cast<std::uint32_t>(children[i]->Pid())] = modes[i] == "abort" ? SIGABRT : SIGSEGV;
  }
  const std::vector<std::string> names = ListFolder(folder / "dump");
  ASSERT_EQ(names.size(), modes.size());
  std::set<std::uint32_t> processes;
  std::set<std::string> seconds;
  for (const std::string& name : names) {
    ASSERT_TRUE(IsDumpName(name)) << name;
    seconds.insert(name.substr(0, 15));
    std::string error;
    const auto dump = crash_test::ReadDump(folder / ("dump/" + name), error);
    ASSERT_TRUE(dump) << error;
    processes.insert(dump->nProcessId);
    // A dump is all one process's: the fault recorded matches the process that wrote it.
    ASSERT_TRUE(expected.count(dump->nProcessId));
    EXPECT_EQ(dump->exception.Exception.ExceptionCode, static_cast<std::uint32_t>(expected[dump->nProcessId]));
  }
  EXPECT_EQ(processes.size(), modes.size());
  EXPECT_LT(seconds.size(), modes.size()) << "no two crashes shared a second";
}

// A fault signal sent by another process: the dump names the sender's pid and user id.
TEST(CrashDump, SignalFromAnotherProcessNamesTheSender) {
  TempFolder folder;
  const std::string program = CopyProbe(folder);
  ChildProcess child({program, "wait"}, ProbeEnvironment(program), ProbeLog(program));
  for (int i = 0; i < 600 && !vemlo::test::PathExists(folder / "ready"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(kill(child.Pid(), SIGSEGV), 0);
  child.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(child.Status() && WIFSIGNALED(*child.Status()));
  const auto dump = OnlyDump(folder / "dump");
  ASSERT_TRUE(dump);
  EXPECT_EQ(dump->exception.Exception.ExceptionCode, static_cast<std::uint32_t>(SIGSEGV));
  EXPECT_EQ(dump->exception.Exception.ExceptionFlags, static_cast<std::uint32_t>(SI_USER));
  ASSERT_EQ(dump->exception.Exception.NumberParameters, 2u);
  EXPECT_EQ(dump->exception.Exception.ExceptionInformation[0], static_cast<std::uint64_t>(getpid()));
  EXPECT_EQ(dump->exception.Exception.ExceptionInformation[1], static_cast<std::uint64_t>(getuid()));
  // Every thread is named, as /proc named it: the main thread by the program, the others by
  // what they set.
  std::set<std::string> names;
  for (const auto& [id, name] : dump->threadNames) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"crash_probe", "idle-0", "idle-1"}));
  EXPECT_EQ(dump->threadNames.at(dump->nProcessId), "crash_probe");
}

TEST(CrashDump, FaultInsideTheFilterEndsTheProcessByTheFirstSignal) {
  TempFolder folder;
  const std::string program = CopyProbe(folder);
  const ProbeRun run = RunProbe(program, "fault-in-filter");
  ASSERT_TRUE(WIFSIGNALED(run.nStatus));
  EXPECT_EQ(WTERMSIG(run.nStatus), SIGABRT);
  EXPECT_FALSE(WCOREDUMP(run.nStatus));
}

// A crash on a thread that ran only library code, with the other threads out of reach: no
// dumped word points into the executable, and still it is listed first.
TEST(CrashDump, ExecutableIsListedFirstWhenNothingDumpedPointsIntoIt) {
  TempFolder folder;
  const std::string program = CopyProbe(folder);
  const ProbeRun run = RunProbe(program, "sandboxed-library-thread");
  ASSERT_TRUE(WIFSIGNALED(run.nStatus)) << "status " << run.nStatus;
  EXPECT_EQ(WTERMSIG(run.nStatus), SIGABRT);
  const auto dump = OnlyDump(folder / "dump");
  ASSERT_TRUE(dump);
  ASSERT_EQ(dump->threads.size(), 1u);
  ASSERT_FALSE(dump->modules.empty());
  EXPECT_EQ(dump->modules[0].strPath, program);
  EXPECT_EQ(dump->modules[0].buildId, FileBuildId(program));
  EXPECT_FALSE(ReferencedFromThreads(*dump, dump->modules[0].nBase, dump->modules[0].nSize))
      << "the case is void: a dumped word points into the executable";
}

// Without ptrace and process_vm_readv the other threads cannot be captured, but the faulting
// thread, its stack and the modules still are.
TEST(CrashDump, SandboxWithoutTracingStillDumpsTheFaultingThread) {
  TempFolder folder;
  const std::string program = CopyProbe(folder);
  const ProbeRun run = RunProbe(program, "sandboxed");
  ASSERT_TRUE(WIFSIGNALED(run.nStatus)) << "status " << run.nStatus;
  EXPECT_EQ(WTERMSIG(run.nStatus), SIGSEGV);
  const std::vector<std::string> names = ListFolder(folder / "dump");
  ASSERT_EQ(names.size(), 1u);
  const std::string dumpPath = folder / ("dump/" + names[0]);
  std::string error;
  const auto dump = crash_test::ReadDump(dumpPath, error);
  ASSERT_TRUE(dump) << error;
  ASSERT_EQ(dump->threads.size(), 1u);
  EXPECT_FALSE(dump->threads[0].stack.empty());
  const auto probe = std::find_if(dump->modules.begin(), dump->modules.end(),
                                  [&](const auto& m) { return m.strPath == program; });
  ASSERT_NE(probe, dump->modules.end());
  EXPECT_EQ(probe->buildId, FileBuildId(program));
  const std::string lldb = RunLldb(folder, dumpPath, program, {"thread backtrace -c 30"});
  EXPECT_NE(lldb.find("stop reason = signal SIGSEGV"), std::string::npos) << lldb;
  EXPECT_NE(lldb.find("CrashByNullWrite"), std::string::npos) << lldb;
}

// A standard crash processor reads the dumps with the program as the main module (the last
// field of its machine-readable module lines). Runs when MINIDUMP_STACKWALK names Breakpad's
// minidump_stackwalk (for example from the npm package "minidump"); skipped otherwise.
class StackWalkerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(StackWalkerTest, ReadsTheProgramAsTheMainModule) {
  const char* szWalker = std::getenv("MINIDUMP_STACKWALK");
  if (!szWalker || !*szWalker) GTEST_SKIP() << "MINIDUMP_STACKWALK is not set";
  TempFolder folder;
  const std::string program = CopyProbe(folder);
  const ProbeRun run = RunProbe(program, GetParam());
  ASSERT_TRUE(WIFSIGNALED(run.nStatus));
  std::string dumpPath;
  ASSERT_TRUE(OnlyDump(folder / "dump", &dumpPath));
  const std::string output = folder / "stackwalk.txt";
  ChildProcess walker({szWalker, "-m", dumpPath}, {}, output);
  walker.Wait(std::chrono::seconds(120));
  std::string text;
  vemlo::test::ReadWholeFile(output, text);
  EXPECT_TRUE(std::regex_search(text, std::regex("\nModule\\|crash_probe\\|[^\n]*\\|1\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\nModule\\|linux-gate\\.so\\|"))) << text;
  EXPECT_NE(text.find("\nCrash|SIG"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Faults, StackWalkerTest, ::testing::Values("stack-overflow", "deep-stack", "vdso"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

struct ZoneCase {
  const char* szZone;
  long nOffsetSeconds;  // east of UTC
};

void PrintTo(const ZoneCase& c, std::ostream* pOut) { *pOut << c.szZone; }

class CrashDumpZoneTest : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(CrashDumpZoneTest, NameIsTheLocalTimeOfTheCrash) {
  const ZoneCase& c = GetParam();
  TempFolder folder;
  const std::string program = CopyProbe(folder);
  const ProbeRun run = RunProbe(program, "null-write", {std::string("TZ=") + c.szZone});
  ASSERT_TRUE(WIFSIGNALED(run.nStatus));
  const std::vector<std::string> names = ListFolder(folder / "dump");
  ASSERT_EQ(names.size(), 1u);
  ASSERT_TRUE(IsDumpName(names[0])) << names[0];
  const std::time_t nNamed = NameToUtc(names[0], c.nOffsetSeconds);
  EXPECT_GE(nNamed, run.nStart) << names[0];
  EXPECT_LE(nNamed, run.nEnd) << names[0];
}

INSTANTIATE_TEST_SUITE_P(Zones, CrashDumpZoneTest,
                         ::testing::Values(ZoneCase{"UTC0", 0}, ZoneCase{"XYZ-5:30", 5 * 3600 + 1800},
                                           ZoneCase{"ABC+10", -10 * 3600}),
                         [](const ::testing::TestParamInfo<ZoneCase>& info) {
                           return "offset_" + std::to_string(info.index);
                         });

}  // namespace
