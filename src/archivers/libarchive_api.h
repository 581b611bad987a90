// libarchive, loaded when the first 7-Zip or RAR archive that needs it comes
// along (sevenzip_engine.cc: 7-Zip, RAR 5, the members of RAR 2.9 and
// later). Like libzip (zip_api.h) it brings libraries of its own (the
// compressors, libxml2, nettle), so a process that meets no such archive
// never loads them.
#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace arc {

// clang-format off
#define TULVEK_LIBARCHIVE_FUNCTIONS(X) \
  X(archive_entry_filetype) \
  X(archive_entry_hardlink) \
  X(archive_entry_is_encrypted) \
  X(archive_entry_mtime) \
  X(archive_entry_mtime_is_set) \
  X(archive_entry_pathname) \
  X(archive_entry_pathname_utf8) \
  X(archive_entry_size) \
  X(archive_entry_size_is_set) \
  X(archive_error_string) \
  X(archive_read_data) \
  X(archive_read_data_skip) \
  X(archive_read_free) \
  X(archive_read_new) \
  X(archive_read_next_header) \
  X(archive_read_open_fd) \
  X(archive_read_support_format_7zip) \
  X(archive_read_support_format_rar) \
  X(archive_read_support_format_rar5)
// clang-format on

struct LibarchiveApi {
#define TULVEK_LIBARCHIVE_MEMBER(f) decltype(&::f) f = nullptr;
  TULVEK_LIBARCHIVE_FUNCTIONS(TULVEK_LIBARCHIVE_MEMBER)
#undef TULVEK_LIBARCHIVE_MEMBER
};

// The library's functions, or nullptr when it cannot be loaded.
const LibarchiveApi* LoadLibarchiveApi();

}  // namespace arc
