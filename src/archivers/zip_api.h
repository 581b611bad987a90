// libzip, loaded when the first ZIP comes along: by the worker, which runs
// the archivers' code for the whole run, or by the archiver program when a
// command starts it itself. libzip brings libcrypto with it, and loading
// both costs more than listing an LZH does, so a process that meets no ZIP
// never loads them.
#pragma once

#include <zip.h>

namespace arc {

// clang-format off
#define TULVEK_ZIP_FUNCTIONS(X) \
  X(zip_compression_method_supported) \
  X(zip_discard) \
  X(zip_error_fini) \
  X(zip_error_init) \
  X(zip_error_set) \
  X(zip_error_strerror) \
  X(zip_error_to_data) \
  X(zip_fclose) \
  X(zip_file_get_error) \
  X(zip_file_get_external_attributes) \
  X(zip_fopen_index) \
  X(zip_fread) \
  X(zip_get_error) \
  X(zip_get_num_entries) \
  X(zip_open_from_source) \
  X(zip_source_buffer_create) \
  X(zip_source_free) \
  X(zip_source_function_create) \
  X(zip_stat_index) \
  X(zip_stat_init)
// clang-format on

struct ZipApi {
#define TULVEK_ZIP_MEMBER(f) decltype(&::f) f = nullptr;
  TULVEK_ZIP_FUNCTIONS(TULVEK_ZIP_MEMBER)
#undef TULVEK_ZIP_MEMBER
};

// The library's functions, or nullptr when it cannot be loaded.
const ZipApi* LoadZipApi();

}  // namespace arc
