// Bounded strings: a text of at most N characters; storing a longer value
// keeps its first N characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt {

template <std::size_t N>
class Str {
 public:
  static constexpr std::size_t capacity = N;

  Str() = default;
  Str(std::string_view s) : s_(s.substr(0, N)) {}  // NOLINT: implicit by design
  Str(const char* s) : Str(std::string_view(s)) {}         // NOLINT
  Str(const std::string& s) : Str(std::string_view(s)) {}  // NOLINT
  template <std::size_t M>
  Str(const Str<M>& o) : Str(o.view()) {}  // NOLINT

  Str& operator=(std::string_view s) {
    s_.assign(s.substr(0, N));
    return *this;
  }
  Str& operator=(const char* s) { return *this = std::string_view(s); }
  Str& operator=(const std::string& s) { return *this = std::string_view(s); }
  template <std::size_t M>
  Str& operator=(const Str<M>& o) {
    return *this = o.view();
  }

  Str& operator+=(std::string_view s) {
    if (s_.size() < N) s_.append(s.substr(0, N - s_.size()));
    return *this;
  }
  Str& operator+=(char c) {
    if (s_.size() < N) s_.push_back(c);
    return *this;
  }

  [[nodiscard]] std::string_view view() const { return s_; }
  [[nodiscard]] const std::string& str() const { return s_; }
  operator std::string_view() const { return s_; }  // NOLINT
  [[nodiscard]] std::size_t size() const { return s_.size(); }
  [[nodiscard]] bool empty() const { return s_.empty(); }
  char operator[](std::size_t i) const { return s_[i]; }
  char& operator[](std::size_t i) { return s_[i]; }
  void clear() { s_.clear(); }
  void resize(std::size_t n, char c = ' ') { s_.resize(n < N ? n : N, c); }

  friend bool operator==(const Str& a, std::string_view b) { return a.s_ == b; }

 private:
  std::string s_;
};

// A text kept whole: host paths, which a cut would make name another file.
inline constexpr std::size_t kWhole = std::string::npos;
using Whole = Str<kWhole>;

// Only the letters a to z change.
inline char UpCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpCase(c);
  return r;
}

// Decimal without leading zeros, blanks or sign.
std::string Num(long long v);

}  // namespace rt
