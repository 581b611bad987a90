// Which format an archive is, told from its bytes rather than its name, and
// whether its path is one an engine may open at all.
#pragma once

#include <string>
#include <string_view>

namespace arc {

enum class Format { Zip, Lzh, Arj, Arc, Zoo, Rar, SevenZip, Other };
// Tells the format from the first bytes of the file.
Format DetectFormat(std::string_view head);

// Whether `path` names a regular file an engine may open; `err` says why not.
bool RegularArchive(const std::string& path, std::string& err);
}  // namespace arc
