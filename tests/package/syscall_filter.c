// syscall_filter LIST PROGRAM [ARG...]: runs PROGRAM confined as the systemd
// example confines the service, where systemd itself cannot be asked:
// - only the system calls whose numbers LIST holds (one a line); any other
//   ends the process with SIGSYS, as SystemCallFilter= does;
// - socket() and socketpair() for AF_UNIX alone (RestrictAddressFamilies=);
// - no new privileges (NoNewPrivileges=), and, where the kernel has it, no
//   memory that is writable and executable (MemoryDenyWriteExecute=).
// The filter holds for every process PROGRAM starts.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define NATIVE_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define NATIVE_ARCH AUDIT_ARCH_AARCH64
#endif

#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#endif
#define MDWE_REFUSE_EXEC_GAIN 1

enum { kMaxCalls = 1000 };

static struct sock_filter prog[2 * kMaxCalls + 32];
static size_t len;

static void put(struct sock_filter f) { prog[len++] = f; }

int main(int argc, char** argv) {
#ifndef NATIVE_ARCH
  (void)argc;
  (void)argv;
  fprintf(stderr, "syscall_filter: no filter for this architecture\n");
  return 77;
#else
  if (argc < 3) {
    fprintf(stderr, "usage: syscall_filter LIST PROGRAM [ARG...]\n");
    return 2;
  }
  FILE* list = fopen(argv[1], "r");
  if (!list) {
    perror(argv[1]);
    return 2;
  }
  const unsigned kill = SECCOMP_RET_KILL_PROCESS;
  put((struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                   offsetof(struct seccomp_data, arch)));
  put((struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCH, 1,
                                   0));
  put((struct sock_filter)BPF_STMT(BPF_RET | BPF_K, kill));
  put((struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                   offsetof(struct seccomp_data, nr)));
  // Sockets of the one family allowed; others fail as systemd has them fail.
  const int sockets[2] = {__NR_socket, __NR_socketpair};
  for (int i = 0; i < 2; ++i) {
    put((struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sockets[i], 0,
                                     4));
    put((struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                     offsetof(struct seccomp_data, args[0])));
    put((struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1));
    put((struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    put((struct sock_filter)BPF_STMT(BPF_RET | BPF_K,
                                     SECCOMP_RET_ERRNO | EAFNOSUPPORT));
  }
  unsigned nr;
  size_t calls = 0;
  while (fscanf(list, "%u", &nr) == 1) {
    if (++calls > kMaxCalls) {
      fprintf(stderr, "syscall_filter: more than %d calls\n", kMaxCalls);
      return 2;
    }
    put((struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1));
    put((struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  fclose(list);
  put((struct sock_filter)BPF_STMT(BPF_RET | BPF_K, kill));
  struct sock_fprog fprog = {(unsigned short)len, prog};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    perror("PR_SET_NO_NEW_PRIVS");
    return 2;
  }
  if (prctl(PR_SET_MDWE, MDWE_REFUSE_EXEC_GAIN, 0, 0, 0) != 0 &&
      errno != EINVAL) {
    perror("PR_SET_MDWE");
    return 2;
  }
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) != 0) {
    perror("PR_SET_SECCOMP");
    return 2;
  }
  execv(argv[2], argv + 2);
  perror(argv[2]);
  return 127;
#endif
}
