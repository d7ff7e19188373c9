// The platform unit on Windows. Names are UTF-8 inside the program and go to
// the wide-character API as UTF-16, so a tag or a working directory in any
// script works. Files are read and written with ReadFile and WriteFile, which
// change no byte: the outputs have the same LF line ends as everywhere else.
// Sizes are 64-bit throughout; single calls move at most kChunk bytes.
//
// System errors are reported with the system's own text (English where the
// system has it) and their Windows error number, labelled "Windows error N"
// since these numbers are not errno values.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

#include "platform/interrupts.h"

namespace cropzone::platform {
namespace {

// The most one ReadFile or WriteFile call is asked to move: the calls take a
// 32-bit count.
constexpr std::size_t kChunk = std::size_t{1} << 30;

// ERROR_DIRECTORY_NOT_SUPPORTED, which some SDK headers lack: the error of a
// directory where a file is wanted.
constexpr DWORD kDirectoryNotSupported = 336;

HANDLE handleOf(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.value); }

std::intptr_t valueOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// UTF-8 to UTF-16, for the wide-character API. Malformed bytes (which no
// name of the program's making holds) become U+FFFD.
std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

// UTF-16 from the system to UTF-8.
std::string narrow(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int size = static_cast<int>(length);
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), n, nullptr, nullptr);
  return out;
}

// The system's words for an error code, in English where the system has that
// language, without the final period and line end of its message table.
std::string systemText(DWORD code) {
  wchar_t* buffer = nullptr;
  auto format = [&](DWORD language) {
    return FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                              FORMAT_MESSAGE_IGNORE_INSERTS,
                          nullptr, code, language, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  };
  DWORD length = format(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (length == 0) length = format(0);
  if (length == 0) {
    // Not every system's message table has every code.
    return code == kDirectoryNotSupported ? "An operation is not supported on a directory"
                                                 : "Unknown error";
  }
  std::string text = narrow(buffer, length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

bool isMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool isTaken(DWORD code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

bool isDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The name beside a temporary file under which the file it replaces is kept
// until the set is in place.
std::wstring asideName(const std::wstring& temporary) { return temporary + L".old"; }

}  // namespace

// ---------------------------------------------------------------- errors

FileError systemError(std::string message, std::string path, int errorNumber) {
  return FileError(std::move(message), std::move(path), errorNumber,
                   systemText(static_cast<DWORD>(errorNumber)));
}

FileError lastSystemError(std::string message, std::string path) {
  return systemError(std::move(message), std::move(path), static_cast<int>(GetLastError()));
}

FileError directoryError(std::string message, std::string path) {
  return systemError(std::move(message), std::move(path), kDirectoryNotSupported);
}

int alreadyExistsError() { return ERROR_FILE_EXISTS; }

int noMemoryError() { return ERROR_NOT_ENOUGH_MEMORY; }

// ------------------------------------------------------------- arguments

std::string programName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "cropzone";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) {
    name.resize(name.size() - 4);
  }
  return narrow(name.data(), name.size());
}

std::optional<std::string> environmentVariable(const char* name) {
  const std::wstring key = wide(name);
  const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(key.c_str(), value.data(), size);
  if (n >= size) return std::nullopt;
  return narrow(value.data(), n);
}

std::vector<std::string> commandLineArguments(int, char**) {
  // The narrow argv holds the arguments in the system's code page, which
  // loses what that page cannot spell: take the wide command line instead.
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) throw std::bad_alloc();
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(narrow(words[i], std::wcslen(words[i])));
  LocalFree(words);
  return arguments;
}

// ---------------------------------------------------------------- memory

void* mapPages(std::size_t bytes) {
  void* data = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (data == nullptr) throw std::bad_alloc();
  return data;
}

void unmapPages(void* data, std::size_t) noexcept { VirtualFree(data, 0, MEM_RELEASE); }

void* remapPages(void* data, std::size_t oldBytes, std::size_t newBytes) {
  void* moved = mapPages(newBytes);
  std::memcpy(moved, data, std::min(oldBytes, newBytes));
  unmapPages(data, oldBytes);
  return moved;
}

// ---------------------------------------------------------------- files

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (value != kNone) CloseHandle(handleOf(*this));
    value = std::exchange(other.value, kNone);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (value != kNone) CloseHandle(handleOf(*this));
}

FileHandle openForReading(const std::string& path, bool nameDirectoryIfMissing) {
  const std::wstring name = wide(path);
  const HANDLE handle =
      CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Windows refuses to open a directory as a file with "access denied":
    // say what the name is instead.
    if (code == ERROR_ACCESS_DENIED && isDirectory(name)) throw directoryError("Cannot open file", path);
    FileError error = systemError("Cannot open file", path, static_cast<int>(code));
    const std::string directory = isMissing(code) && nameDirectoryIfMissing ? currentDirectory() : "";
    if (!directory.empty()) {
      error = FileError(error.message, error.path, error.errorNumber, error.systemText,
                        "in " + displayName(directory));
    }
    throw error;
  }
  FileHandle file(valueOf(handle));
  // A device (CON, NUL) or a pipe is read without end or waits for a
  // writer: an input is a file on a disk.
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    throw FileError("Cannot open file", path, 0, {},
                    "(it is " +
                        std::string(kindText(type == FILE_TYPE_PIPE ? FileStatus::Kind::kPipe
                                                                    : FileStatus::Kind::kDevice)) +
                        ", not a regular file: an input is read whole from a regular file; copy "
                        "it into one)");
  }
  return file;
}

FileHandle openToReadBack(const std::string& path, const std::string& reportAs) {
  const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                    nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw lastSystemError("Cannot open file", reportAs);
  return FileHandle(valueOf(handle));
}

std::optional<std::uint64_t> fileSize(const FileHandle& file, const std::string& path) {
  if (GetFileType(handleOf(file)) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handleOf(file), &size)) throw lastSystemError("Cannot open file", path);
  if (size.QuadPart < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t readSome(FileHandle& file, char* into, std::size_t capacity, const std::string& path) {
  DWORD n = 0;
  const auto ask = static_cast<DWORD>(std::min(capacity, kChunk));
  if (ReadFile(handleOf(file), into, ask, &n, nullptr)) return n;
  const DWORD code = GetLastError();
  // The writing end of a pipe has closed: the end of its data.
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
  throw systemError("Cannot read file", path, static_cast<int>(code));
}

std::optional<FileHandle> createNewFile(const std::string& path, const std::string& reportAs,
                                        unsigned) {
  // A new file takes the access rights of its directory, as the file it
  // becomes would: Windows has no permission bits to narrow here.
  const std::wstring name = wide(path);
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return FileHandle(valueOf(handle));
  if (isTaken(GetLastError())) return std::nullopt;
  throw lastSystemError("Cannot write file", reportAs);
}

bool deniesNewFiles(const FileError& error) { return error.errorNumber == ERROR_ACCESS_DENIED; }

FileHandle openForRewriting(const std::string& path, const std::string& reportAs) {
  const std::wstring name = wide(path);
  // Not through a link: what the name holds is looked at before it is emptied.
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw lastSystemError("Cannot write file", reportAs);
  FileHandle file(valueOf(handle));
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    throw systemError("Cannot write file", reportAs, ERROR_INVALID_PARAMETER);
  }
  if (!SetEndOfFile(handle)) throw lastSystemError("Cannot write file", reportAs);
  return file;
}

void writeAll(FileHandle& file, std::initializer_list<std::string_view> pieces,
              const std::string& reportAs) {
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      DWORD n = 0;
      const auto ask = static_cast<DWORD>(std::min(piece.size(), kChunk));
      if (!WriteFile(handleOf(file), piece.data(), ask, &n, nullptr)) {
        throw lastSystemError("Cannot write file", reportAs);
      }
      piece.remove_prefix(n);
    }
  }
}

void closeFile(FileHandle& file, const std::string& reportAs) {
  const HANDLE handle = handleOf(file);
  file.value = FileHandle::kNone;
  if (!CloseHandle(handle)) throw lastSystemError("Cannot write file", reportAs);
}

FileStatus fileStatus(const std::string& path) {
  const std::wstring name = wide(path);
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  FindClose(search);
  const DWORD attributes = found.dwFileAttributes;
  FileStatus status;
  // A symbolic link is a reparse point of its own tag; a junction counts as
  // the directory it stands for.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && found.dwReserved0 == IO_REPARSE_TAG_SYMLINK) {
    status.kind = FileStatus::Kind::kSymbolicLink;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status.kind = FileStatus::Kind::kDirectory;
  } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    status.kind = FileStatus::Kind::kDevice;
  } else {
    status.kind = FileStatus::Kind::kRegular;
  }
  // Windows files have a read-only attribute where POSIX has permission bits.
  status.permissions = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  status.links = 1;
  const HANDLE handle = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(handle, &information)) {
      status.links = information.nNumberOfLinks;
      status.device = information.dwVolumeSerialNumber;
      status.fileNumber = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    }
    CloseHandle(handle);
  }
  return status;
}

std::optional<std::int64_t> modificationTime(const std::string& path) {
  // Opened, so that a symbolic link is followed to its file.
  const HANDLE handle = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  FILETIME written{};
  const bool known = GetFileTime(handle, nullptr, nullptr, &written) != 0;
  CloseHandle(handle);
  if (!known) return std::nullopt;
  // 100-nanosecond intervals from 1601, counted from 1970 so that the
  // nanoseconds fit.
  constexpr std::int64_t kTicksTo1970 = 116444736000000000;
  const std::uint64_t ticks = (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
  return (static_cast<std::int64_t>(ticks) - kTicksTo1970) * 100;
}

std::vector<std::string> symbolicLinkChain(const std::string& path, const std::string& reportAs) {
  if (fileStatus(path).kind != FileStatus::Kind::kSymbolicLink) return {path};
  // The system follows the chain when the link is opened; the handle then
  // tells the final name. A link whose target is missing cannot be opened
  // and is reported.
  const std::wstring name = wide(path);
  const HANDLE handle = CreateFileW(name.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw lastSystemError("Cannot write file", reportAs);
  std::wstring target(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle, target.data(),
                                              static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
    if (n == 0) {
      const DWORD code = GetLastError();
      CloseHandle(handle);
      throw systemError("Cannot write file", reportAs, static_cast<int>(code));
    }
    if (n < target.size()) {
      target.resize(n);
      break;
    }
    target.resize(n + 1);
  }
  CloseHandle(handle);
  // The links between are the system's to follow: Windows has no sticky
  // directories whose links a program must judge.
  return {path, narrow(target.data(), target.size())};
}

std::optional<std::uint64_t> effectiveUser() { return std::nullopt; }

unsigned newFilePermissions() { return 0666; }

void copyOwner(FileHandle&, const FileStatus&, const std::string&) {
  // Nothing to do: ReplaceFileW gives the new file the owner and access
  // rights of the file it replaces.
}

void setPermissions(FileHandle&, unsigned, const std::string&) {
  // Nothing to do: the replaced file was writable (a read-only one is refused
  // before anything is written), and a new file has its directory's rights.
}

std::string currentDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  const DWORD n = GetCurrentDirectoryW(size, path.data());
  if (n == 0 || n >= size) return {};
  return narrow(path.data(), n);
}

std::string resolvedDirectory(const std::string& path) {
  const std::wstring name = wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw lastSystemError("Cannot open directory", path);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw systemError("Cannot open directory", path, ERROR_DIRECTORY);
  }
  const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD n = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
  if (n == 0 || n >= size) throw lastSystemError("Cannot open directory", path);
  return narrow(full.data(), n);
}

void requireWritable(const std::string& path, const std::string& reportAs) {
  const std::wstring name = wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    throw systemError("Cannot write file", reportAs, ERROR_ACCESS_DENIED);
  }
  // Opening it as replacing it will (to write it and to take its name away)
  // meets the file's access rights and, most often, a program that holds it
  // open and does not share it (a spreadsheet, a model run): refused here,
  // before anything is written. The file is not changed.
  const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw lastSystemError("Cannot write file", reportAs);
  CloseHandle(handle);
}

void removeFile(const std::string& path) noexcept {
  try {
    DeleteFileW(wide(path).c_str());
  } catch (...) {  // no memory for the wide name: the file stays
  }
}

Placed placeFile(const std::string& from, const std::string& to, const std::string& reportAs) {
  const std::wstring source = wide(from), target = wide(to);
  if (MoveFileExW(source.c_str(), target.c_str(), 0)) return Placed::kNew;
  DWORD code = GetLastError();
  if (!isTaken(code)) throw systemError("Cannot write file", reportAs, static_cast<int>(code));
  // The name is taken. ReplaceFileW swaps in the new file in one call and
  // keeps the earlier one under a name beside it; that name is then moved to
  // the temporary's (free by now), so that the earlier file stands where a
  // swap of the two names would leave it.
  const std::wstring aside = asideName(source);
  if (ReplaceFileW(target.c_str(), source.c_str(), aside.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                   nullptr, nullptr)) {
    if (MoveFileExW(aside.c_str(), source.c_str(), 0)) return Placed::kSwapped;
    DeleteFileW(aside.c_str());
    return Placed::kReplaced;
  }
  code = GetLastError();
  switch (code) {
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
      // The earlier file was moved aside but the new one not into its name:
      // put the earlier one back.
      MoveFileExW(aside.c_str(), target.c_str(), 0);
      break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER:
      // A file system without ReplaceFileW (some network shares): replace.
      if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return Placed::kReplaced;
      }
      code = GetLastError();
      break;
    default: break;
  }
  throw systemError("Cannot write file", reportAs, static_cast<int>(code));
}

void unplaceFile(const std::string& from, const std::string& to, Placed how) noexcept {
  try {
    switch (how) {
      case Placed::kSwapped:
        // `from` holds the earlier file: it takes its name back, and the new
        // file under that name goes.
        MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING);
        break;
      case Placed::kNew: DeleteFileW(wide(to).c_str()); break;
      case Placed::kReplaced: break;  // the earlier file is gone
    }
  } catch (...) {  // no memory for the wide names: nothing more can be done
  }
}

// ------------------------------------------------------ one writer at a time

DirectoryLock::~DirectoryLock() {
  if (value == kNone) return;
  ReleaseMutex(reinterpret_cast<HANDLE>(value));
  CloseHandle(reinterpret_cast<HANDLE>(value));
}

namespace {

// The error of a directory that cannot be locked ("." the working
// directory, named by its whole path).
FileError lockError(const std::string& path, DWORD code) {
  const std::string directory = path == "." ? currentDirectory() : path;
  return systemError("Cannot lock directory", directory.empty() ? "." : directory,
                     static_cast<int>(code));
}

// A name for the lock of a directory: its full path as the system
// normalises it, upper-cased (names differ only in case on Windows) and
// hashed into a mutex name of fixed length. Throws "Cannot lock directory".
std::wstring lockName(const std::string& directoryPath) {
  const HANDLE directory =
      CreateFileW(wide(directoryPath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) throw lockError(directoryPath, GetLastError());
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = 0;
  for (;;) {
    n = GetFinalPathNameByHandleW(directory, path.data(), static_cast<DWORD>(path.size()),
                                  FILE_NAME_NORMALIZED);
    if (n == 0 || n < path.size()) break;
    path.resize(n + 1);
  }
  const DWORD code = GetLastError();
  CloseHandle(directory);
  if (n == 0) throw lockError(directoryPath, code);
  path.resize(n);
  CharUpperBuffW(path.data(), n);
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the UTF-16 units
  for (const wchar_t c : path) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ull;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"Local\\cropzone-directory-%016llx",
                static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

std::optional<DirectoryLock> lockWorkingDirectory(std::optional<std::chrono::milliseconds> within) {
  return lockDirectory(".", within);
}

std::optional<DirectoryLock> lockDirectory(const std::string& path,
                                           std::optional<std::chrono::milliseconds> within) {
  // A named mutex: the system gives it up when its owner ends, and the next
  // waiter gets it (as "abandoned", which is no fault here).
  const std::wstring name = lockName(path);
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) throw lockError(path, GetLastError());
  DWORD wait = INFINITE;
  if (within) {
    wait = static_cast<DWORD>(
        std::clamp<std::chrono::milliseconds::rep>(within->count(), 0, INFINITE - 1));
  }
  const DWORD waited = WaitForSingleObject(mutex, wait);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    return std::optional<DirectoryLock>(std::in_place, reinterpret_cast<std::intptr_t>(mutex));
  }
  const DWORD code = GetLastError();
  CloseHandle(mutex);
  if (waited == WAIT_TIMEOUT) return std::nullopt;
  throw lockError(path, code);
}

std::optional<LockHolder> workingDirectoryLockHolder() { return directoryLockHolder("."); }

std::optional<LockHolder> directoryLockHolder(const std::string&) {
  return std::nullopt;  // a mutex does not tell who owns it
}

std::uint64_t memoryBound() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return ~std::uint64_t{0};
  return std::min<std::uint64_t>(status.ullTotalPhys, status.ullTotalVirtual);
}

// ----------------------------------------------------------------- interrupts

namespace {

void removeForInterrupt(const char* path) {
  try {
    DeleteFileW(wide(path).c_str());
  } catch (...) {  // no memory for the wide name: the file stays
  }
}

// Runs on a thread of its own when the console asks the program to end.
BOOL WINAPI onConsoleEvent(DWORD event) {
  const int status = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129;
  interrupts::pending.store(status);
  // A set being put in place is finished first.
  while (interrupts::held.load()) Sleep(1);
  interrupts::removeRegisteredFiles(removeForInterrupt);
  ExitProcess(static_cast<UINT>(status));
}

void installInterruptHandlers() {
  static const bool installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
  (void)installed;
}

}  // namespace

void removeOnInterrupt(const std::string& path) {
  installInterruptHandlers();
  interrupts::add(path);
}

void forgetOnInterrupt(const std::string& path) { interrupts::forget(path); }

void holdInterrupts() {
  installInterruptHandlers();
  // Once the console has asked the program to end, nothing new begins.
  while (interrupts::pending.load() != 0) Sleep(INFINITE);
  interrupts::held.store(true);
}

void releaseInterrupts() { interrupts::held.store(false); }

}  // namespace cropzone::platform
