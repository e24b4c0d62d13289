#pragma once
// On-disk layout of a minidump for x86-64 processes: header, stream directory and the
// records of each stream this writer produces. All records are little-endian and packed to
// 4 bytes, as the format lays them out.
#include <cstdint>

namespace minidump {

constexpr std::uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr std::uint32_t kVersion = 0xA793;

// Stream types.
constexpr std::uint32_t kStreamUnused = 0;
constexpr std::uint32_t kStreamThreadList = 3;
constexpr std::uint32_t kStreamModuleList = 4;
constexpr std::uint32_t kStreamMemoryList = 5;
constexpr std::uint32_t kStreamException = 6;
constexpr std::uint32_t kStreamSystemInfo = 7;
constexpr std::uint32_t kStreamMiscInfo = 15;
constexpr std::uint32_t kStreamThreadNames = 24;
constexpr std::uint32_t kStreamLinuxCpuInfo = 0x47670003;
constexpr std::uint32_t kStreamLinuxProcStatus = 0x47670004;
constexpr std::uint32_t kStreamLinuxLsbRelease = 0x47670005;
constexpr std::uint32_t kStreamLinuxCmdLine = 0x47670006;
constexpr std::uint32_t kStreamLinuxAuxv = 0x47670008;
constexpr std::uint32_t kStreamLinuxMaps = 0x47670009;
// Annotations as crash-report clients write them: a dictionary of UTF-8 strings.
constexpr std::uint32_t kStreamCrashpadInfo = 0x43500001;
constexpr std::uint32_t kCrashpadInfoVersion = 1;

// System information.
constexpr std::uint16_t kArchitectureAmd64 = 9;
constexpr std::uint32_t kPlatformLinux = 0x8201;

// Register context flags (x86-64).
constexpr std::uint32_t kContextAmd64 = 0x00100000;
constexpr std::uint32_t kContextControl = kContextAmd64 | 0x1;
constexpr std::uint32_t kContextInteger = kContextAmd64 | 0x2;
constexpr std::uint32_t kContextSegments = kContextAmd64 | 0x4;
constexpr std::uint32_t kContextFloatingPoint = kContextAmd64 | 0x8;
constexpr std::uint32_t kContextFull =
    kContextControl | kContextInteger | kContextSegments | kContextFloatingPoint;

// CodeView record signature of an ELF build ID ("BpEL").
constexpr std::uint32_t kCvSignatureElfBuildId = 0x4270454C;

// Module version record (VS_FIXEDFILEINFO) signature and structure version.
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedFileInfoVersion = 0x00010000;

// Exception parameters of a signal sent by a process: its pid and user id.
constexpr std::uint32_t kSenderParameterCount = 2;

// Misc info flags.
constexpr std::uint32_t kMiscProcessId = 0x1;

#pragma pack(push, 4)

struct LocationDescriptor {
  std::uint32_t DataSize;
  std::uint32_t Rva;
};

struct Header {
  std::uint32_t Signature;
  std::uint32_t Version;
  std::uint32_t NumberOfStreams;
  std::uint32_t StreamDirectoryRva;
  std::uint32_t CheckSum;
  std::uint32_t TimeDateStamp;
  std::uint64_t Flags;
};

struct Directory {
  std::uint32_t StreamType;
  LocationDescriptor Location;
};

struct MemoryDescriptor {
  std::uint64_t StartOfMemoryRange;
  LocationDescriptor Memory;
};

struct Thread {
  std::uint32_t ThreadId;
  std::uint32_t SuspendCount;
  std::uint32_t PriorityClass;
  std::uint32_t Priority;
  std::uint64_t Teb;
  MemoryDescriptor Stack;
  LocationDescriptor ThreadContext;
};

struct FixedFileInfo {
  std::uint32_t Signature;
  std::uint32_t StrucVersion;
  std::uint32_t FileVersionMS;
  std::uint32_t FileVersionLS;
  std::uint32_t ProductVersionMS;
  std::uint32_t ProductVersionLS;
  std::uint32_t FileFlagsMask;
  std::uint32_t FileFlags;
  std::uint32_t FileOS;
  std::uint32_t FileType;
  std::uint32_t FileSubtype;
  std::uint32_t FileDateMS;
  std::uint32_t FileDateLS;
};

struct Module {
  std::uint64_t BaseOfImage;
  std::uint32_t SizeOfImage;
  std::uint32_t CheckSum;
  std::uint32_t TimeDateStamp;
  std::uint32_t ModuleNameRva;
  FixedFileInfo VersionInfo;
  LocationDescriptor CvRecord;
  LocationDescriptor MiscRecord;
  std::uint64_t Reserved0;
  std::uint64_t Reserved1;
};

struct SystemInfo {
  std::uint16_t ProcessorArchitecture;
  std::uint16_t ProcessorLevel;
  std::uint16_t ProcessorRevision;
  std::uint8_t NumberOfProcessors;
  std::uint8_t ProductType;
  std::uint32_t MajorVersion;
  std::uint32_t MinorVersion;
  std::uint32_t BuildNumber;
  std::uint32_t PlatformId;
  std::uint32_t CSDVersionRva;
  std::uint16_t SuiteMask;
  std::uint16_t Reserved2;
  // x86 CPU information: vendor, cpuid(1).eax, cpuid(1).edx, cpuid(0x80000001).edx.
  std::uint32_t VendorId[3];
  std::uint32_t VersionInformation;
  std::uint32_t FeatureInformation;
  std::uint32_t AmdExtendedCpuFeatures;
};

struct ExceptionRecord {
  std::uint32_t ExceptionCode;
  std::uint32_t ExceptionFlags;
  std::uint64_t ExceptionRecord;
  std::uint64_t ExceptionAddress;
  std::uint32_t NumberParameters;
  std::uint32_t UnusedAlignment;
  std::uint64_t ExceptionInformation[15];
};

struct ExceptionStream {
  std::uint32_t ThreadId;
  std::uint32_t Alignment;
  ExceptionRecord Exception;
  LocationDescriptor ThreadContext;
};

struct MiscInfo {
  std::uint32_t SizeOfInfo;
  std::uint32_t Flags1;
  std::uint32_t ProcessId;
  std::uint32_t ProcessCreateTime;
  std::uint32_t ProcessUserTime;
  std::uint32_t ProcessKernelTime;
};

// One entry of the thread names stream (after a 32-bit count): the name is a string record at
// a 64-bit offset.
struct ThreadName {
  std::uint32_t ThreadId;
  std::uint64_t RvaOfThreadName;
};

// The annotations stream: simple annotations point at a dictionary (32-bit count, then pairs
// of offsets of UTF-8 string records: 32-bit length, bytes, zero).
struct CrashpadInfo {
  std::uint32_t Version;
  std::uint8_t ReportId[16];
  std::uint8_t ClientId[16];
  LocationDescriptor SimpleAnnotations;
  LocationDescriptor ModuleList;
};

struct DictionaryEntry {
  std::uint32_t KeyRva;
  std::uint32_t ValueRva;
};

struct Uint128 {
  std::uint64_t Low;
  std::uint64_t High;
};

// The 512-byte FXSAVE image, as both the kernel and the format store it.
struct FxSaveArea {
  std::uint16_t ControlWord;
  std::uint16_t StatusWord;
  std::uint8_t TagWord;
  std::uint8_t Reserved1;
  std::uint16_t ErrorOpcode;
  std::uint32_t ErrorOffset;
  std::uint16_t ErrorSelector;
  std::uint16_t Reserved2;
  std::uint32_t DataOffset;
  std::uint16_t DataSelector;
  std::uint16_t Reserved3;
  std::uint32_t MxCsr;
  std::uint32_t MxCsrMask;
  Uint128 FloatRegisters[8];
  Uint128 XmmRegisters[16];
  std::uint8_t Reserved4[96];
};

struct ContextAmd64 {
  std::uint64_t P1Home, P2Home, P3Home, P4Home, P5Home, P6Home;
  std::uint32_t ContextFlags;
  std::uint32_t MxCsr;
  std::uint16_t SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
  std::uint32_t EFlags;
  std::uint64_t Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
  std::uint64_t Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
  std::uint64_t R8, R9, R10, R11, R12, R13, R14, R15;
  std::uint64_t Rip;
  FxSaveArea FltSave;
  Uint128 VectorRegister[26];
  std::uint64_t VectorControl;
  std::uint64_t DebugControl;
  std::uint64_t LastBranchToRip;
  std::uint64_t LastBranchFromRip;
  std::uint64_t LastExceptionToRip;
  std::uint64_t LastExceptionFromRip;
};

#pragma pack(pop)

static_assert(sizeof(Header) == 32);
static_assert(sizeof(Directory) == 12);
static_assert(sizeof(MemoryDescriptor) == 16);
static_assert(sizeof(Thread) == 48);
static_assert(sizeof(Module) == 108);
static_assert(sizeof(SystemInfo) == 56);
static_assert(sizeof(ExceptionStream) == 168);
static_assert(sizeof(ThreadName) == 12);
static_assert(sizeof(CrashpadInfo) == 52);
static_assert(sizeof(FxSaveArea) == 512);
static_assert(sizeof(ContextAmd64) == 1232);

}  // namespace minidump
