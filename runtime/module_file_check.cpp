/*
 * Judges a module file from its bytes, as a 64-bit little-endian ELF shared object, before any
 * loader touches it. The checks run in order: the header, then the bounds of every program header
 * and loadable segment, then every section header, then each needed library against a fixed
 * runtime list, and last a search of the dynamic symbols for the two entry points. Each check
 * returns a phrase at the first problem, and an empty string means the file passes.
 * `moduleFileProblem` only stats and reads the whole file, then hands the bytes to
 * `moduleImageProblem`. Every read goes through Image, which bounds-checks each access and copies
 * the bytes out.
 */
#include "module_file_check.h"

#include <elf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace sfb::runtime {
namespace {

#if defined(__x86_64__)
// Chosen at compile time: a module must carry the ELF machine number of the build that checks it.
constexpr std::uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kHostMachine = EM_AARCH64;
#else
#error "blockhost knows the ELF machine number of x86-64 and AArch64 only"
#endif

// Module files of this set are tens of kilobytes (a few megabytes in a sanitizer build).
constexpr std::uint64_t kLargestModuleFile = std::uint64_t{1} << 30;

// The libraries a block module may need: the C and C++ runtimes, and in a sanitizer build
// the sanitizer runtimes the host itself carries.
bool isRuntimeLibrary(std::string_view name) {
  // Names must match exactly, including the version suffix, so a library with any other soname
  // fails.
  constexpr std::string_view kRuntimes[] = {"libc.so.6",       "libm.so.6",    "libstdc++.so.6",
                                            "libgcc_s.so.1",   "libdl.so.2",   "libpthread.so.0",
                                            "librt.so.1",      "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"};
  for (std::string_view r : kRuntimes) {
    if (name == r) return true;
  }
#if defined(__SANITIZE_ADDRESS__)
  // In a sanitizer build, any name starting with libasan.so or libubsan.so passes, whatever its
  // version; `rfind(x, 0) == 0` is a prefix test.
  if (name.rfind("libasan.so", 0) == 0 || name.rfind("libubsan.so", 0) == 0) return true;
#endif
  return false;
}

// Returns the tail of the phrase "it needs <library>", chosen by the library name's prefix, with a
// generic tail for any other name.
std::string whoNeeds(std::string_view library) {
  if (library.rfind("liboct", 0) == 0) return ", a library of GNU Octave: this is a MEX file built for Octave";
  if (library.rfind("libmx", 0) == 0 || library.rfind("libmex", 0) == 0 || library.rfind("libmat", 0) == 0) {
    return ", a library of MATLAB: this is a MEX file built for MATLAB";
  }
  if (library.rfind("libasan", 0) == 0 || library.rfind("libubsan", 0) == 0) {
    return ", a sanitizer runtime: this module is from a sanitizer build and needs that build's blockhost";
  }
  return ", which block modules of this set never need";
}

// Bounds-checked reads of the file's bytes. Every structure is copied out, so that a file
// of any alignment or length is read safely.
class Image {
 public:
  explicit Image(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const { return bytes_.size(); }
  // Written so that `offset + length` is never computed and cannot wrap: on a 100-byte file,
  // offset 10 with length 2^64−1 fails because 2^64−1 > 90.
  bool holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  template <typename T>
  std::optional<T> read(std::uint64_t offset) const {
    if (!holds(offset, sizeof(T))) return std::nullopt;
    T value;
    // Copying out, instead of casting a pointer, allows any alignment of the structure in the
    // file.
    std::memcpy(&value, bytes_.data() + offset, sizeof value);
    return value;
  }
  // A terminated text at `offset` inside [tableOffset, tableOffset + tableSize).
  std::optional<std::string_view> text(std::uint64_t tableOffset, std::uint64_t tableSize, std::uint64_t offset) const {
    // The whole table must lie in the file, and the terminator is searched for only inside the
    // table. With a 20-byte table and offset 5, a NUL at table index 9 gives a 4-byte text; with
    // no NUL before the table ends, the result is nullopt.
    if (!holds(tableOffset, tableSize) || offset >= tableSize) return std::nullopt;
    const std::string_view table = bytes_.substr(tableOffset, tableSize);
    const std::size_t end = table.find('\0', offset);
    if (end == std::string_view::npos) return std::nullopt;
    return table.substr(offset, end - offset);
  }

 private:
  std::string_view bytes_;
};

struct Sections {
  std::vector<Elf64_Shdr> headers;
  const Elf64_Shdr* find(std::uint32_t type) const {
    for (const Elf64_Shdr& s : headers) {
      if (s.sh_type == type) return &s;
    }
    return nullptr;
  }
  // Indexes such as `sh_link` come from the file, so an out-of-range index yields null instead of
  // a read.
  const Elf64_Shdr* at(std::uint32_t index) const { return index < headers.size() ? &headers[index] : nullptr; }
};

// `needed` is one past the last byte the file would need to hold.
std::string truncated(std::uint64_t needed, std::uint64_t size) {
  return "the file is truncated or damaged: it refers to byte " + std::to_string(needed) + " of a " +
         std::to_string(size) + "-byte file";
}

}  // namespace

std::string moduleImageProblem(std::string_view bytes) {
  const Image image(bytes);
  const auto header = image.read<Elf64_Ehdr>(0);
  // A file shorter than an ELF header fails the read and is reported the same way as wrong magic
  // bytes.
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) return "it is not a shared library (no ELF header)";
  if (header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_ident[EI_DATA] != ELFDATA2LSB) {
    return "it is a shared library for another kind of machine (not 64-bit little-endian)";
  }
  if (header->e_machine != kHostMachine) {
    return "it is built for another machine (ELF machine " + std::to_string(header->e_machine) + ")";
  }
  if (header->e_type != ET_DYN) return "it is not a shared library (ELF type " + std::to_string(header->e_type) + ")";

  // The loader maps every loadable segment from the file: each must lie inside it.
  if (header->e_phentsize != sizeof(Elf64_Phdr)) return "its program header table is damaged";
  for (std::uint64_t i = 0; i < header->e_phnum; ++i) {
    const std::uint64_t at = header->e_phoff + i * sizeof(Elf64_Phdr);
    // Requiring `e_phoff` to lie inside the file bounds `at` by the file size plus 65535 headers,
    // so the sum cannot wrap.
    const auto segment = header->e_phoff <= image.size() ? image.read<Elf64_Phdr>(at) : std::nullopt;
    if (!segment) return truncated(at + sizeof(Elf64_Phdr), image.size());
    // Only PT_LOAD segments are checked, since those are the segments the loader maps from file
    // bytes.
    if (segment->p_type == PT_LOAD && !image.holds(segment->p_offset, segment->p_filesz)) {
      return truncated(segment->p_offset + segment->p_filesz, image.size());
    }
  }

  Sections sections;
  // Without section headers, neither the dynamic section nor the symbol table can be found.
  if (header->e_shnum == 0 || header->e_shentsize != sizeof(Elf64_Shdr)) return "it has no usable section table";
  for (std::uint64_t i = 0; i < header->e_shnum; ++i) {
    const std::uint64_t at = header->e_shoff + i * sizeof(Elf64_Shdr);
    const auto section = header->e_shoff <= image.size() ? image.read<Elf64_Shdr>(at) : std::nullopt;
    if (!section) return truncated(at + sizeof(Elf64_Shdr), image.size());
    // SHT_NOBITS sections take up no bytes in the file, so they have nothing to bound.
    if (section->sh_type != SHT_NOBITS && !image.holds(section->sh_offset, section->sh_size)) {
      return truncated(section->sh_offset + section->sh_size, image.size());
    }
    sections.headers.push_back(*section);
  }

  // Libraries it needs: DT_NEEDED entries of the dynamic section, named in its string table.
  if (const Elf64_Shdr* dynamic = sections.find(SHT_DYNAMIC)) {
    const Elf64_Shdr* names = sections.at(dynamic->sh_link);
    if (names == nullptr) return "its dynamic section is damaged";
    // The walk stops at DT_NULL, at the end of the section, or at a failed read. `d_val` of a
    // DT_NEEDED entry is an offset into the string table that `sh_link` names.
    for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic->sh_size; at += sizeof(Elf64_Dyn)) {
      const auto entry = image.read<Elf64_Dyn>(dynamic->sh_offset + at);
      if (!entry || entry->d_tag == DT_NULL) break;
      if (entry->d_tag != DT_NEEDED) continue;
      const auto library = image.text(names->sh_offset, names->sh_size, entry->d_un.d_val);
      if (!library) return "its dynamic section is damaged";
      // The first library not on the runtime list fails the file.
      if (!isRuntimeLibrary(*library)) return "it needs " + std::string(*library) + whoNeeds(*library);
    }
  }

  // The two entry points, as defined, visible functions of its dynamic symbol table.
  bool entry = false;
  bool version = false;
  // A symbol table whose entry size is not that of Elf64_Sym is not read, which leaves both flags
  // false.
  if (const Elf64_Shdr* symbols = sections.find(SHT_DYNSYM); symbols != nullptr && symbols->sh_entsize == sizeof(Elf64_Sym)) {
    const Elf64_Shdr* names = sections.at(symbols->sh_link);
    if (names == nullptr) return "its symbol table is damaged";
    for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols->sh_size; at += sizeof(Elf64_Sym)) {
      const auto symbol = image.read<Elf64_Sym>(symbols->sh_offset + at);
      if (!symbol) break;
      const unsigned binding = ELF64_ST_BIND(symbol->st_info);
      // Only defined, global or weak functions with default visibility count as entry points.
      if (symbol->st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol->st_info) != STT_FUNC ||
          (binding != STB_GLOBAL && binding != STB_WEAK) || ELF64_ST_VISIBILITY(symbol->st_other) != STV_DEFAULT) {
        continue;
      }
      const auto name = image.text(names->sh_offset, names->sh_size, symbol->st_name);
      if (!name) return "its symbol table is damaged";
      // Both flags accumulate over all symbols, so the two names may appear in either order.
      entry = entry || *name == "mexFunction";
      version = version || *name == "mexfilerequiredapiversion";
    }
  }
  if (!entry || !version) return "it does not export mexFunction and mexfilerequiredapiversion";
  return {};
}

std::string moduleFileProblem(const std::string& path) {
  struct stat info {};
  // stat comes before open, so directories, devices and oversized files (over 2^30 bytes) are
  // rejected without reading them.
  if (::stat(path.c_str(), &info) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  if (static_cast<std::uint64_t>(info.st_size) > kLargestModuleFile) return "it is far larger than any block module";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::string("it cannot be read: ") + std::strerror(errno);
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return "it cannot be read";
  // The buffer is cut to the bytes actually read, so a file that shrank after stat is judged by
  // what remains, and the truncation checks then report it.
  bytes.resize(got);
  return moduleImageProblem(bytes);
}

}  // namespace sfb::runtime
