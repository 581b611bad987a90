// floor zip|lzh [-n] [-f] DIR
//
// The least a program can do for tulvek's whole job on a bench area, in one
// process: it reads DIR/FILES.BBS, writes FILES.BAK (beside itself, synced,
// renamed), reads each archive's FILE_ID.DIZ with libzip or lhasa, in the
// order tulvek walks them (names compared case-insensitively), replaces the
// archive's old entry where it stands or appends a new one, and writes the
// list once (beside itself, synced, renamed). With -n an archive the list
// already names is passed over, as tulvek's /N does. With -f every new
// entry goes to the top of the list, as tulvek's /F puts it: the archive
// handled last first, a listed archive's old entry taken out where it stood.
//
// It knows only what the bench areas need: tulvek's default settings, plain
// 8.3 names, description files of short lines. The bench compares its
// output with tulvek's byte for byte, so a difference shows at once.
// Built with the benchmarks only (bench/CMakeLists.txt); never installed.
#include <dirent.h>
#include <fcntl.h>
#include <lhasa.h>
#include <strings.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t kNameField = 13;   // FirstCol 14
constexpr std::size_t kLineLength = 78;  // lineLength
constexpr unsigned kMaxLines = 20;       // Maxlines
const std::string kIndent(14, ' ');      // NextCols 14, PreDesc ' '
constexpr std::string_view kNoDiz = " File imported by TULVEK v0.9";

[[noreturn]] void Die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

std::string ReadAll(const std::string& path) {
  std::string s;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return s;
  char buf[1 << 16];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, n);
  close(fd);
  return s;
}

// Writes `bytes` to `path` as tulvek replaces a file: beside it, synced,
// renamed into place.
void Replace(const std::string& path, std::string_view bytes) {
  std::string tmp = path + ".floor";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die(tmp);
  for (std::size_t off = 0; off < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n <= 0) Die(tmp);
    off += std::size_t(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0) Die(tmp);
  if (rename(tmp.c_str(), path.c_str()) != 0) Die(path);
}

// Lines split at CR LF, CR or LF, Ctrl-Z dropped.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == 0x1A) continue;
    if (c == '\r' || c == '\n') {
      out.push_back(cur);
      cur.clear();
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    cur += c;
    open = true;
  }
  if (open) out.push_back(cur);
  return out;
}

bool IsNameChar(unsigned char c) {
  return c >= 0x80 || std::isalnum(c) ||
         std::strchr("!#$%&'()-@^_`{}~.", c) != nullptr;
}

// The leading run of name characters, in upper case.
std::string Key(std::string_view line) {
  std::string k;
  for (char c : line) {
    if (!IsNameChar(static_cast<unsigned char>(c))) break;
    k += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  }
  return k;
}

bool IsNameLine(std::string_view l) {
  return l.substr(0, 9).find('.') != std::string_view::npos;
}

std::string Cut(std::string s) {
  if (s.size() > kLineLength) s.resize(kLineLength);
  return s;
}

// The new entry of archive `name`, from its description (or without one).
std::string Entry(const std::string& name, const std::string* diz) {
  std::string prefix = name;
  prefix.resize(kNameField, ' ');
  if (!diz) return Cut(prefix + std::string(kNoDiz)) + "\r\n";
  std::vector<std::string> lines = Lines(*diz);
  if (lines.size() > kMaxLines) lines.resize(kMaxLines);
  std::string e = Cut(prefix + (lines.empty() ? "" : lines[0])) + "\r\n";
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i].size() > 5) e += Cut(kIndent + lines[i]) + "\r\n";
  return e + kIndent + "\r\n";
}

bool ZipDiz(const std::string& path, std::string& diz) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return false;
  bool found = false;
  zip_int64_t i = zip_name_locate(za, "FILE_ID.DIZ", ZIP_FL_NOCASE);
  if (i >= 0) {
    if (zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(i), 0)) {
      char buf[1 << 14];
      for (zip_int64_t n; (n = zip_fread(zf, buf, sizeof buf)) > 0;)
        diz.append(buf, std::size_t(n));
      zip_fclose(zf);
      found = true;
    }
  }
  zip_discard(za);
  return found;
}

bool LzhDiz(const std::string& path, std::string& diz) {
  std::vector<char> p(path.begin(), path.end());
  p.push_back('\0');
  LHAInputStream* is = lha_input_stream_from(p.data());
  if (!is) return false;
  LHAReader* rd = lha_reader_new(is);
  bool found = false;
  while (LHAFileHeader* h = lha_reader_next_file(rd)) {
    if (!h->filename || strcasecmp(h->filename, "FILE_ID.DIZ") != 0) continue;
    char buf[1 << 14];
    for (size_t n; (n = lha_reader_read(rd, buf, sizeof buf)) > 0;)
      diz.append(buf, n);
    found = true;
    break;
  }
  lha_reader_free(rd);
  lha_input_stream_free(is);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: floor zip|lzh [-n] [-f] DIR\n");
    return 2;
  }
  bool zip = std::string_view(argv[1]) == "zip";
  bool only_new = false, to_top = false;
  for (int i = 2; i < argc - 1; ++i) {
    only_new = only_new || std::string_view(argv[i]) == "-n";
    to_top = to_top || std::string_view(argv[i]) == "-f";
  }
  std::string dir = argv[argc - 1];
  std::string ext = zip ? ".ZIP" : ".LZH";

  std::string old = ReadAll(dir + "/FILES.BBS");
  Replace(dir + "/FILES.BAK", old);

  // The list as lines; an old entry is replaced in its first line, the
  // others of it dropped, so that nothing moves.
  std::vector<std::string> lines = Lines(old);
  std::vector<std::string> text(lines.size());
  std::vector<bool> gone(lines.size(), false);
  std::unordered_map<std::string, std::size_t> first;
  for (std::size_t i = lines.size(); i-- > 0;) {
    std::string k = Key(lines[i]);
    if (!k.empty()) first[k] = i;
  }

  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) Die(dir);
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > ext.size() &&
        strcasecmp(n.c_str() + n.size() - ext.size(), ext.c_str()) == 0)
      names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });

  std::string added;
  std::vector<std::string> top;  // in the order handled
  for (const std::string& name : names) {
    auto it = first.find(Key(name));
    bool listed = it != first.end() && !gone[it->second];
    if (listed && only_new) continue;
    std::string diz;
    bool has =
        zip ? ZipDiz(dir + "/" + name, diz) : LzhDiz(dir + "/" + name, diz);
    if (listed && !has) continue;  // kept as it is
    std::string entry = Entry(name, has ? &diz : nullptr);
    if (listed) {
      // The old entry is taken out: the new one stands in its place, or
      // goes to the top.
      std::size_t at = it->second;
      gone[at] = true;
      for (std::size_t j = at + 1; j < lines.size() && !IsNameLine(lines[j]);
           ++j)
        gone[j] = true;
      if (!to_top) {
        text[at] = std::move(entry);
        continue;
      }
    }
    if (to_top)
      top.push_back(std::move(entry));
    else
      added += entry;
  }

  std::string out;
  out.reserve(old.size() + added.size() + old.size() / 2);
  for (std::size_t i = top.size(); i-- > 0;) out += top[i];
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!text[i].empty())
      out += text[i];
    else if (!gone[i])
      out += lines[i] + "\r\n";
  }
  out += added;
  Replace(dir + "/FILES.BBS", out);
  return 0;
}
