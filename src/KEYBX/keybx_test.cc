#include "KEYBX/keybx.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/harness.h"

namespace {

using namespace keybx;

// --- The named constants ---------------------------------------------------

// Scan codes of the letters, in the rows of the keyboard.
int LetterScan(char c) {
  const std::string rows[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const int first[3] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r) {
    auto p = rows[r].find(c);
    if (p != std::string::npos) return first[r] + int(p);
  }
  return -1;
}

TEST(KeyCodes, LetterFamiliesFollowTheScanCodes) {
  const int32_t key[26] = {Key_a, Key_b, Key_c, Key_d, Key_e, Key_f, Key_g,
                           Key_h, Key_i, Key_j, Key_k, Key_l, Key_m, Key_n,
                           Key_o, Key_p, Key_q, Key_r, Key_s, Key_t, Key_u,
                           Key_v, Key_w, Key_x, Key_y, Key_z};
  const int32_t shift[26] = {Shift_Key_a, Shift_Key_b, Shift_Key_c, Shift_Key_d,
                             Shift_Key_e, Shift_Key_f, Shift_Key_g, Shift_Key_h,
                             Shift_Key_i, Shift_Key_j, Shift_Key_k, Shift_Key_l,
                             Shift_Key_m, Shift_Key_n, Shift_Key_o, Shift_Key_p,
                             Shift_Key_q, Shift_Key_r, Shift_Key_s, Shift_Key_t,
                             Shift_Key_u, Shift_Key_v, Shift_Key_w, Shift_Key_x,
                             Shift_Key_y, Shift_Key_z};
  const int32_t ctrl[26] = {
      Ctrl_a, Ctrl_b, Ctrl_c, Ctrl_d, Ctrl_e, Ctrl_f, Ctrl_g, Ctrl_h, Ctrl_i,
      Ctrl_j, Ctrl_k, Ctrl_l, Ctrl_m, Ctrl_n, Ctrl_o, Ctrl_p, Ctrl_q, Ctrl_r,
      Ctrl_s, Ctrl_t, Ctrl_u, Ctrl_v, Ctrl_w, Ctrl_x, Ctrl_y, Ctrl_z};
  const int32_t alt[26] = {Alt_a, Alt_b, Alt_c, Alt_d, Alt_e, Alt_f, Alt_g,
                           Alt_h, Alt_i, Alt_j, Alt_k, Alt_l, Alt_m, Alt_n,
                           Alt_o, Alt_p, Alt_q, Alt_r, Alt_s, Alt_t, Alt_u,
                           Alt_v, Alt_w, Alt_x, Alt_y, Alt_z};
  for (int i = 0; i < 26; ++i) {
    char c = char('a' + i);
    int scan = LetterScan(c) * 256;
    EXPECT_EQ(key[i], scan + c) << c;
    EXPECT_EQ(shift[i], scan + c - 32) << c;
    EXPECT_EQ(ctrl[i], scan + i + 1) << c;
    EXPECT_EQ(alt[i], scan) << c;
  }
}

TEST(KeyCodes, DigitsAndFunctionKeys) {
  const int32_t key[10] = {Key_0, Key_1, Key_2, Key_3, Key_4,
                           Key_5, Key_6, Key_7, Key_8, Key_9};
  const int32_t shift[10] = {Shift_Key_0, Shift_Key_1, Shift_Key_2, Shift_Key_3,
                             Shift_Key_4, Shift_Key_5, Shift_Key_6, Shift_Key_7,
                             Shift_Key_8, Shift_Key_9};
  const char shifted[] = ")!@#$%^&*(";
  for (int d = 0; d < 10; ++d) {
    int scan = (d == 0 ? 0x0B : 0x01 + d) * 256;
    EXPECT_EQ(key[d], scan + '0' + d) << d;
    EXPECT_EQ(shift[d], scan + shifted[d]) << d;
  }
  const int32_t f[4][12] = {
      {_f1, _f2, _f3, _f4, _f5, _f6, _f7, _f8, _f9, _f10, _f11, _f12},
      {Shift_f1, Shift_f2, Shift_f3, Shift_f4, Shift_f5, Shift_f6, Shift_f7,
       Shift_f8, Shift_f9, Shift_f10, Shift_f11, Shift_f12},
      {Ctrl_f1, Ctrl_f2, Ctrl_f3, Ctrl_f4, Ctrl_f5, Ctrl_f6, Ctrl_f7, Ctrl_f8,
       Ctrl_f9, Ctrl_f10, Ctrl_f11, Ctrl_f12},
      {Alt_f1, Alt_f2, Alt_f3, Alt_f4, Alt_f5, Alt_f6, Alt_f7, Alt_f8, Alt_f9,
       Alt_f10, Alt_f11, Alt_f12}};
  const int first[4] = {0x3B, 0x54, 0x5E, 0x68},
            f11[4] = {0x85, 0x87, 0x89, 0x8B};
  for (int m = 0; m < 4; ++m)
    for (int n = 0; n < 12; ++n)
      EXPECT_EQ(f[m][n], (n < 10 ? first[m] + n : f11[m] + n - 10) * 256)
          << m << " " << n;
}

TEST(KeyCodes, TellingRowsAndSharedValues) {
  EXPECT_EQ(Key_a, 0x1E61);
  EXPECT_EQ(Shift_Key_a, 0x1E41);
  EXPECT_EQ(Ctrl_a, 0x1E01);
  EXPECT_EQ(Alt_a, 0x1E00);
  EXPECT_EQ(Key_1, 0x0231);
  EXPECT_EQ(Shift_Key_2, 0x0340);
  EXPECT_EQ(Shift_Key_6, 0x075E);
  EXPECT_EQ(_f1, 0x3B00);
  EXPECT_EQ(_f11, 0x8500);
  EXPECT_EQ(Alt_f12, 0x8C00);
  // Names that share a value.
  EXPECT_EQ(_Esc, 0x011B);
  EXPECT_EQ(Shift_Esc, _Esc);
  EXPECT_EQ(Ctrl_Esc, _Esc);
  EXPECT_EQ(Alt_Esc, 0x0100);
  EXPECT_EQ(Right_ctrl, Alt_Esc);
  EXPECT_EQ(Alt_q, 0x1000);
  EXPECT_EQ(Scroll_pressed, Alt_q);
  EXPECT_EQ(Alt_d, 0x2000);
  EXPECT_EQ(Num_pressed, Alt_d);
  EXPECT_EQ(_f6, 0x4000);
  EXPECT_EQ(Caps_pressed, _f6);
  EXPECT_EQ(Ctrl_Break, 0);
  EXPECT_EQ(No_Key, 0xFFFE);
  EXPECT_EQ(No_Key_At_all, 0xFFFF);
}

TEST(KeyCodes, OtherKeysKeepTheirMixedCaseNames) {
  struct Row {
    int32_t got, want;
    const char* name;
  };
  const Row rows[] = {
      {Ctrl_Backspace, 0x0E7F, "Ctrl_Backspace"},
      {Shift_Tab, 0x0F00, "Shift_Tab"},
      {Ctrl_Tab, 0x9400, "Ctrl_Tab"},
      {Alt_Tab, 0xA500, "Alt_Tab"},
      {Ctrl_Enter, 0x1C0A, "Ctrl_Enter"},
      {Space, 0x3920, "Space"},
      {gray_Enter, 0xE00D, "gray_Enter"},
      {Alt_Gray_Enter, 0xA600, "Alt_Gray_Enter"},
      {Shift_gray_minus, 0x4A2D, "Shift_gray_minus"},
      {alt_gray_plus, 0x4E00, "alt_gray_plus"},
      {_Five, 0x4C00, "_Five"},
      {shift_Five, 0x4C35, "shift_Five"},
      {_Up, 0x4800, "_Up"},
      {gray_Up, 0x48E0, "gray_Up"},
      {shift_ins, 0x5230, "shift_ins"},
      {Shift_gray_Ins, 0x52E0, "Shift_gray_Ins"},
      {_del, 0x5300, "_del"},
      {Ctrl_Del, 0x9300, "Ctrl_Del"},
      {Ctrl_Gray_del, 0x93E0, "Ctrl_Gray_del"},
      {Alt_gray_PgDn, 0xA100, "Alt_gray_PgDn"},
      {left_alt, 0x0200, "left_alt"},
      {sysreq, 0x0400, "sysreq"},
      {Insert_locked, 0x0080, "Insert_locked"},
      {Ins_pressed, 0x8000, "Ins_pressed"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
}

// --- Decoding what the terminal sends --------------------------------------

TEST(DecodeKeystroke, TerminalBytesBecomePcKeyCodes) {
  struct Case {
    const char* bytes;
    int code;
  } cases[] = {
      {"", 0},
      {"\x1b", _Esc},
      {"\x1b\x1b", _Esc},
      {"\x1b[", _Esc},  // incomplete: the ESC counts alone
      {"\x1b[1;5", _Esc},
      {"\x1b[A", gray_Up},
      {"\x1bOA", gray_Up},
      {"\x1b[B", gray_Down},
      {"\x1b[C", gray_Right},
      {"\x1b[D", gray_Left},
      {"\x1b[H", gray_Home},
      {"\x1b[F", gray_End},
      {"\x1b[1~", gray_Home},
      {"\x1b[4~", gray_End},
      {"\x1b[2~", gray_ins},
      {"\x1b[3~", gray_del},
      {"\x1b[5~", gray_PgUp},
      {"\x1b[6~", gray_PgDn},
      {"\x1b[1;2A", shift_gray_Up},
      {"\x1b[1;5A", Ctrl_gray_Up},
      {"\x1b[1;3D", Alt_gray_Left},
      {"\x1b[5;5~", Ctrl_gray_PgUp},
      {"\x1b[E", _Five},
      {"\x1bOP", _f1},
      {"\x1b[[A", _f1},
      {"\x1b[15~", _f5},
      {"\x1b[17~", _f6},
      {"\x1b[21~", _f10},
      {"\x1b[23~", _f11},
      {"\x1b[24;3~", Alt_f12},
      {"\x1b[1;2P", Shift_f1},
      {"\x1b[Z", Shift_Tab},
      {"\x1bOM", gray_Enter},
      {"\x1b"
       "a",
       Alt_a},
      {"\x1b"
       "Q",
       Alt_q},
      {"\x1b\x7f", Alt_Backspace},
      {"a", Key_a},
      {"A", Shift_Key_a},
      {"\x01", Ctrl_a},
      {"\x1a", Ctrl_z},
      {"1", Key_1},
      {"@", Shift_Key_2},
      {"^", Shift_Key_6},
      {")", Shift_Key_0},
      {" ", Space},
      {"\r", Enter},
      {"\n", Enter},
      {"\t", _Tab},
      {"\x7f", Backspace},
      {"\b", Backspace},
      {"?", 0x353F},
      {"x\x1b", Key_x},          // a key in front of ESC hides it
      {"\xc3\xa9", 0x0082},      // e acute, CP437 82h
      {"\xe2\x96\x91", 0x00B0},  // light shade
  };
  for (const Case& c : cases) {
    std::string buf = c.bytes;
    EXPECT_EQ(DecodeKeystroke(buf), c.code)
        << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(buf, c.bytes) << "the keystroke stays in the buffer";
  }
}

TEST(DecodeKeystroke, BytesOfNoKeyAreDroppedFromTheHead) {
  struct Case {
    const char* bytes;
    int code;
    const char* left;
  } cases[] = {
      {"\x1b[200~q", Key_q, "q"},   // bracketed-paste mark
      {"\x1b[?1;2cq", Key_q, "q"},  // a terminal's answer
      {"\x1b[99~", 0, ""},
      {"\xe2\x82\xac"
       "z",
       Key_z, "z"},  // the euro sign is not in CP437
      {"\x80\xff"
       "\x1b",
       _Esc, "\x1b"},
  };
  for (const Case& c : cases) {
    std::string buf = c.bytes;
    EXPECT_EQ(DecodeKeystroke(buf), c.code)
        << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(buf, c.left);
  }
}

TEST(DecodeKeystroke, AHalfArrivedCharacterWaits) {
  std::string buf = "\xc3";
  EXPECT_EQ(DecodeKeystroke(buf), 0);
  EXPECT_EQ(buf, "\xc3");
  buf += "\xa9";
  EXPECT_EQ(DecodeKeystroke(buf), 0x0082);
}

// --- The look at the keyboard on a pseudo-terminal -------------------------

// The probe program on a pseudo-terminal of its own; commands go over a pipe.
class Probe {
 public:
  Probe() {
    signal(SIGPIPE, SIG_IGN);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty";
      return;
    }
    int cmd[2];
    if (pipe(cmd) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      close(cmd[1]);
      if (cmd[0] != 3) {
        dup2(cmd[0], 3);
        close(cmd[0]);
      }
      login_tty(slave);
      execl(KEYPEEK_PROBE, KEYPEEK_PROBE, "3", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(cmd[0]);
    cmd_ = cmd[1];
    slave_ =
        slave;  // kept open, so the terminal's modes can be read after the end
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Probe() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, cmd_})
      if (fd >= 0) close(fd);
  }

  // The next line the probe printed, without its line end; empty on timeout.
  std::string Line() {
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(testsupport::kPatienceMs);
    for (;;) {
      auto nl = out_.find('\n');
      if (nl != std::string::npos) {
        std::string l = out_.substr(0, nl);
        out_.erase(0, nl + 1);
        while (!l.empty() && l.back() == '\r') l.pop_back();
        return l;
      }
      if (std::chrono::steady_clock::now() > until) return {};
      pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char b[256];
        ssize_t n = read(master_, b, sizeof b);
        if (n > 0) out_.append(b, std::size_t(n));
      }
    }
  }
  void Ready() { ASSERT_EQ(Line(), "READY"); }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
    typed_ = keys.size();
  }
  // Waits until what was typed last waits, whole, in the terminal's input:
  // the probe reads it only when told to look, so the next look sees all.
  void Arrived() {
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      int n = 0;
      return ioctl(slave_, TIOCINQ, &n) == 0 && std::size_t(n) >= typed_;
    })) << "the typed bytes did not reach the terminal";
  }
  void Send(char c) { ASSERT_EQ(write(cmd_, &c, 1), 1); }
  int Look() {
    Send('p');
    std::string l = Line();
    if (l.rfind("KEY ", 0) != 0) {
      ADD_FAILURE() << "probe said " << testing::PrintToString(l);
      return -1;
    }
    return int(std::strtol(l.c_str() + 4, nullptr, 16));
  }
  // Looks once the typed bytes have arrived.
  int LookForKey() {
    Arrived();
    return Look();
  }
  termios Modes() {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  // Waits for the end; the exit code, or 128 + signal.
  int Wait() {
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  void Signal(int sig) { kill(pid_, sig); }
  void CloseCommands() {
    close(cmd_);
    cmd_ = -1;
  }

 private:
  int master_ = -1, slave_ = -1, cmd_ = -1;
  pid_t pid_ = -1;
  std::string out_;
  std::size_t typed_ = 0;
};

TEST(BrowseKey, NothingTypedGivesZero) {
  Probe p;
  p.Ready();
  EXPECT_EQ(p.Look(), 0);
  EXPECT_EQ(p.Look(), 0);
}

TEST(BrowseKey, ALoneEscStaysOnEveryLook) {
  Probe p;
  p.Ready();
  p.Type("\x1b");
  EXPECT_EQ(p.LookForKey(), _Esc);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.Look(), _Esc);
}

TEST(BrowseKey, CursorKeysAreDecoded) {
  struct Case {
    const char* bytes;
    int code;
  } cases[] = {{"\x1b[A", gray_Up},
               {"\x1bOB", gray_Down},
               {"\x1b[1;5C", Ctrl_gray_Right},
               {"\x1b[6~", gray_PgDn}};
  for (const Case& c : cases) {
    Probe p;
    p.Ready();
    p.Type(c.bytes);
    EXPECT_EQ(p.LookForKey(), c.code)
        << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(p.Look(), c.code);
  }
}

TEST(BrowseKey, AKeyInFrontOfEscHidesIt) {
  Probe p;
  p.Ready();
  p.Type("x");
  EXPECT_EQ(p.LookForKey(), Key_x);
  p.Type("\x1b");
  p.Arrived();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.Look(), Key_x);
}

TEST(BrowseKey, TheTerminalIsRestoredAfterEveryKindOfEnd) {
  struct Case {
    const char* how;
    char cmd;  // 0: type Ctrl-C; 1: close the command stream; 2, 3: SIGTERM,
               // SIGHUP; 4: type Ctrl-\ (SIGQUIT)
    int code;
  } cases[] = {
      {"return from main", 'r', 0},
      {"end of commands", 1, 0},
      {"exit", 'x', 4},
      {"Halt", 'h', 3},
      {"runtime-error stop", 'e', 204},
      {"Ctrl-C", 0, 255},
      // These end the run as Ctrl-C does.
      {"SIGTERM from outside", 2, 255},
      {"SIGHUP from outside", 3, 255},
      {"Ctrl-\\", 4, 255},
  };
  for (const Case& c : cases) {
    Probe p;
    p.Ready();
    termios during = p.Modes();
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << c.how;
    EXPECT_TRUE(during.c_lflag & ISIG) << c.how;
    if (c.cmd == 0)
      p.Type("\x03");
    else if (c.cmd == 1)
      p.CloseCommands();
    else if (c.cmd == 2)
      p.Signal(SIGTERM);
    else if (c.cmd == 3)
      p.Signal(SIGHUP);
    else if (c.cmd == 4)
      p.Type("\x1c");
    else
      p.Send(c.cmd);
    EXPECT_EQ(p.Wait(), c.code) << c.how;
    termios after = p.Modes();
    EXPECT_TRUE(after.c_lflag & ICANON) << c.how;
    EXPECT_TRUE(after.c_lflag & ECHO) << c.how;
  }
}

}  // namespace
