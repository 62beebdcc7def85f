#pragma once
// A zip archive with one entry, built in memory by libzip, for tests that need a bundle or a
// version bundle without the packer.
#include <zip.h>

#include <cstdio>
#include <string>

namespace qmtest {

inline std::string OneEntryZip(const std::string& entryName, const std::string& content) {
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, nullptr);
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, nullptr);
  zip_source_keep(src);
  zip_file_add(za, entryName.c_str(), zip_source_buffer(za, content.data(), content.size(), 0),
               ZIP_FL_OVERWRITE);
  zip_close(za);
  zip_source_open(src);
  zip_source_seek(src, 0, SEEK_END);
  std::string bytes(static_cast<size_t>(zip_source_tell(src)), '\0');
  zip_source_seek(src, 0, SEEK_SET);
  zip_source_read(src, bytes.data(), bytes.size());
  zip_source_close(src);
  zip_source_free(src);
  return bytes;
}

}  // namespace qmtest
