// The keyboard: a look at the next waiting keystroke without taking it, and
// the Ctrl-Break flag.
//
// The keystrokes typed on the terminal collect in the module's own buffer,
// which plays the part of the BIOS keyboard buffer: a look reads what the
// terminal holds into it, decodes the keystroke at its head into the code a
// PC keyboard gives for that key (US layout) and leaves it there. Nothing in
// the program takes a keystroke out.
#include "KEYBX/keybx.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace keybx {

uint8_t Touche_Residuelle = 0;
uint16_t Last_key = No_Key_At_all;

namespace {

// The keyboard buffer. Only its head is ever looked at, so what lies past
// the first few keystrokes is not kept (the BIOS buffer is small too).
std::string pending;
constexpr std::size_t kKeep = 256;

// The counterpart of the BIOS Ctrl-Break flag (0040:0071h). Ctrl-C ends the
// run as the Ctrl-Break stop on this platform, so nothing ever sets it.
uint8_t break_flag = 0;

// A decoded head: its code and how many bytes it takes. `drop` marks bytes
// that stand for no key; `wait` an incomplete character still arriving.
struct Head {
  uint16_t code = 0;
  std::size_t len = 1;
  bool drop = false;
  bool wait = false;
};

Head Key(int code, std::size_t len) {
  return {uint16_t(code), len, false, false};
}
Head Drop(std::size_t len) { return {0, len, true, false}; }

// Scan codes of the US layout, by character (0 = no key).
uint8_t ScanOf(unsigned char c) {
  static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
                                      0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31,
                                      0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16,
                                      0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (c >= 'a' && c <= 'z') return letters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
  if (c >= '1' && c <= '9') return uint8_t(0x02 + (c - '1'));
  switch (c) {
    case '0':
    case ')':
      return 0x0B;
    case '!':
      return 0x02;
    case '@':
      return 0x03;
    case '#':
      return 0x04;
    case '$':
      return 0x05;
    case '%':
      return 0x06;
    case '^':
      return 0x07;
    case '&':
      return 0x08;
    case '*':
      return 0x09;
    case '(':
      return 0x0A;
    case '-':
    case '_':
      return 0x0C;
    case '=':
    case '+':
      return 0x0D;
    case '[':
    case '{':
      return 0x1A;
    case ']':
    case '}':
      return 0x1B;
    case ';':
    case ':':
      return 0x27;
    case '\'':
    case '"':
      return 0x28;
    case '`':
    case '~':
      return 0x29;
    case '\\':
    case '|':
      return 0x2B;
    case ',':
    case '<':
      return 0x33;
    case '.':
    case '>':
      return 0x34;
    case '/':
    case '?':
      return 0x35;
    case ' ':
      return 0x39;
    default:
      return 0;
  }
}

// A single byte other than ESC.
Head Plain(unsigned char c) {
  switch (c) {
    case 0x00:
      return Key(0x0300, 1);  // Ctrl-@
    case 0x08:
    case 0x7F:
      return Key(Backspace, 1);
    case 0x09:
      return Key(_Tab, 1);
    case 0x0A:
    case 0x0D:
      return Key(Enter, 1);  // the terminal may turn CR into LF
    case 0x1C:
      return Key(0x2B1C, 1);  // Ctrl-backslash
    case 0x1D:
      return Key(0x1B1D, 1);  // Ctrl-]
    case 0x1E:
      return Key(0x071E, 1);  // Ctrl-^
    case 0x1F:
      return Key(0x0C1F, 1);  // Ctrl-_
    default:
      break;
  }
  if (c >= 0x01 && c <= 0x1A)
    return Key(ScanOf(uint8_t('a' + c - 1)) * 256 + c, 1);
  if (c >= 0x20 && c < 0x7F) return Key(ScanOf(c) * 256 + c, 1);
  return Drop(1);
}

// ESC followed by the byte c: the Alt combination of that key, or 0 when the
// key has none (then the ESC stands alone).
int AltOf(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return ScanOf(c) * 256;
  if (c >= '1' && c <= '9') return (0x78 + (c - '1')) * 256;
  switch (c) {
    case '0':
      return 0x8100;
    case '-':
      return 0x8200;
    case '=':
      return 0x8300;
    case '[':
      return 0x1A00;
    case ']':
      return 0x1B00;
    case ';':
      return 0x2700;
    case '\'':
      return 0x2800;
    case '`':
      return 0x2900;
    case '\\':
      return 0x2B00;
    case ',':
      return 0x3300;
    case '.':
      return 0x3400;
    case '/':
      return 0x3500;
    case 0x08:
    case 0x7F:
      return Alt_Backspace;
    case 0x09:
      return Alt_Tab;
    case 0x0A:
    case 0x0D:
      return Alt_Enter;
    default:
      return 0;
  }
}

// Modifier of an escape sequence (xterm: 1 + shift 1, alt 2, ctrl 4).
enum Mod { kPlain, kShift, kCtrl, kAlt };
Mod ModOf(int m) {
  int bits = m > 1 ? m - 1 : 0;
  if (bits & 2) return kAlt;
  if (bits & 4) return kCtrl;
  if (bits & 1) return kShift;
  return kPlain;
}

// The keys of the separate cursor block, by modifier.
enum Block { kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel };
int BlockKey(Block b, Mod m) {
  static const int codes[10][4] = {
      {gray_Home, shift_gray_Home, Ctrl_gray_Home, Alt_gray_Home},
      {gray_Up, shift_gray_Up, Ctrl_gray_Up, Alt_gray_Up},
      {gray_PgUp, shift_gray_PgUp, Ctrl_gray_PgUp, Alt_gray_PgUp},
      {gray_Left, shift_gray_Left, Ctrl_gray_Left, Alt_gray_Left},
      {gray_Right, shift_gray_Right, Ctrl_gray_Right, Alt_gray_Right},
      {gray_End, shift_gray_End, Ctrl_gray_End, Alt_gray_End},
      {gray_Down, shift_gray_Down, Ctrl_gray_Down, Alt_gray_Down},
      {gray_PgDn, shift_gray_PgDn, Ctrl_gray_PgDn, Alt_gray_PgDn},
      {gray_ins, Shift_gray_Ins, Ctrl_Gray_Ins, Alt_gray_Ins},
      {gray_del, Shift_gray_del, Ctrl_Gray_del, Alt_gray_del},
  };
  return codes[b][m];
}

// Function key n (1..12), by modifier.
int FunctionKey(int n, Mod m) {
  static const int f1[4] = {_f1, Shift_f1, Ctrl_f1, Alt_f1};
  static const int f11[4] = {_f11, Shift_f11, Ctrl_f11, Alt_f11};
  if (n <= 10) return f1[m] + (n - 1) * 256;
  return f11[m] + (n - 11) * 256;
}

// The key of a final letter shared by CSI and SS3 sequences, or 0.
int FinalKey(char f, Mod m) {
  switch (f) {
    case 'A':
      return BlockKey(kUp, m);
    case 'B':
      return BlockKey(kDown, m);
    case 'C':
      return BlockKey(kRight, m);
    case 'D':
      return BlockKey(kLeft, m);
    case 'H':
      return BlockKey(kHome, m);
    case 'F':
      return BlockKey(kEnd, m);
    case 'P':
      return FunctionKey(1, m);
    case 'Q':
      return FunctionKey(2, m);
    case 'R':
      return FunctionKey(3, m);
    case 'S':
      return FunctionKey(4, m);
    case 'E': {  // keypad 5
      static const int five[4] = {_Five, shift_Five, Ctrl_Five, 0};
      return five[m];
    }
    default:
      return 0;
  }
}

// ESC [ params final: the cursor block, the function keys, Shift-Tab.
Head Csi(std::string_view s) {
  std::size_t i = 2;
  if (i < s.size() && s[i] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (i + 1 >= s.size()) return Key(_Esc, 1);
    char c = s[i + 1];
    if (c >= 'A' && c <= 'E') return Key(FunctionKey(c - 'A' + 1, kPlain), 4);
    return Drop(4);
  }
  int params[2] = {0, 0};
  int np = 0;
  bool odd = false;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) {
    char c = s[i++];
    if (c >= '0' && c <= '9') {
      if (np < 2 && params[np] < 1000) params[np] = params[np] * 10 + (c - '0');
    } else if (c == ';') {
      ++np;
    } else {
      odd = true;  // private parameters: no key
    }
  }
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) {
    odd = true;
    ++i;
  }
  // Not complete yet: the ESC counts alone.
  if (i >= s.size()) return Key(_Esc, 1);
  char f = s[i];
  std::size_t len = i + 1;
  if (f < 0x40 || f > 0x7E) return Key(_Esc, 1);
  if (odd || np > 1) return Drop(len);
  Mod m = ModOf(params[1]);
  if (f == '~') {
    switch (params[0]) {
      case 1:
      case 7:
        return Key(BlockKey(kHome, m), len);
      case 2:
        return Key(BlockKey(kIns, m), len);
      case 3:
        return Key(BlockKey(kDel, m), len);
      case 4:
      case 8:
        return Key(BlockKey(kEnd, m), len);
      case 5:
        return Key(BlockKey(kPgUp, m), len);
      case 6:
        return Key(BlockKey(kPgDn, m), len);
      case 11:
      case 12:
      case 13:
      case 14:
      case 15:
        return Key(FunctionKey(params[0] - 10, m), len);
      case 17:
      case 18:
      case 19:
      case 20:
      case 21:
        return Key(FunctionKey(params[0] - 11, m), len);
      case 23:
      case 24:
        return Key(FunctionKey(params[0] - 12, m), len);
      default:
        return Drop(len);
    }
  }
  if (f == 'Z') return Key(Shift_Tab, len);
  int k = FinalKey(f, m);
  return k ? Key(k, len) : Drop(len);
}

// ESC O final: cursor keys and F1..F4 in the terminal's application mode,
// the keypad Enter.
Head Ss3(std::string_view s) {
  if (s.size() < 3) return Key(_Esc, 1);
  char f = s[2];
  if (f == 'M') return Key(gray_Enter, 3);
  int k = FinalKey(f, kPlain);
  return k ? Key(k, 3) : Drop(3);
}

Head Escape(std::string_view s) {
  if (s.size() == 1) return Key(_Esc, 1);
  unsigned char c = uint8_t(s[1]);
  if (c == '[') return Csi(s);
  if (c == 'O') return Ss3(s);
  int alt = AltOf(c);
  if (alt) return Key(alt, 2);
  return Key(_Esc, 1);  // the next byte begins a keystroke of its own
}

// A character of the PC character set typed as UTF-8: its byte, as the
// keyboard gives it when typed on the numeric keypad with Alt.
Head Utf8(std::string_view s) {
  unsigned char c = uint8_t(s[0]);
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (c < 0xC2 || c > 0xF4) return Drop(1);
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= s.size()) return {0, 0, false, true};
    if ((uint8_t(s[i]) & 0xC0) != 0x80) return Drop(i);
  }
  std::string_view ch = s.substr(0, len);
  for (int b = 0x80; b <= 0xFF; ++b) {
    char byte = char(b);
    if (dos::Cp437ToUtf8(std::string_view(&byte, 1)) == ch) return Key(b, len);
  }
  return Drop(len);
}

Head Decode(std::string_view s) {
  unsigned char c = uint8_t(s[0]);
  if (c == 0x1B) return Escape(s);
  if (c >= 0x80) return Utf8(s);
  return Plain(c);
}

void RestoreTerminal() { dos::KbdRestore(); }

}  // namespace

uint16_t DecodeKeystroke(std::string& buf) {
  while (!buf.empty()) {
    Head h = Decode(buf);
    if (h.wait) return 0;
    if (!h.drop) return h.code;
    buf.erase(0, h.len);
  }
  return 0;
}

uint16_t Extended_Browsekey() {
  dos::KbdReadAvailable(pending);
  if (pending.size() > kKeep) pending.resize(kKeep);
  return DecodeKeystroke(pending);
}

void Clear_Ctrl_Break() { break_flag = 0; }

void Init() {
  Touche_Residuelle = 0;
  Last_key = No_Key_At_all;
  Clear_Ctrl_Break();
  dos::KbdStart();
  // A normal end of the program hands the terminal back as well.
  static const bool registered = std::atexit(RestoreTerminal) == 0;
  (void)registered;
}

}  // namespace keybx
