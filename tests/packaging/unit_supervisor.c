// unit_supervisor RESTART_SECONDS PROGRAM [ARG...]
// Supervises PROGRAM the way the systemd user manager runs the kiosk unit (vemlo.service),
// for machines where no systemd runs; a child subreaper stands in for the unit's cgroup:
//   ExitType=cgroup   every process descending from PROGRAM is reparented to and reaped
//                     here, and the unit has ended only when none is left;
//   Restart=always    then PROGRAM starts again RESTART_SECONDS later;
//   KillMode=control-group   SIGTERM or SIGINT stops the unit: every process still left is
//                     killed, then the supervisor ends.
// Prints "unit_supervisor: start N" on standard output before each start.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t g_stopping;

static void OnStop(int sig) {
  (void)sig;
  g_stopping = 1;
}

// Sends sig to every child of this process (the orphans of the whole tree become children).
static void SignalChildren(int sig) {
  DIR* proc = opendir("/proc");
  if (proc == NULL) return;
  const pid_t self = getpid();
  for (struct dirent* entry; (entry = readdir(proc)) != NULL;) {
    char* end = NULL;
    const long pid = strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* stat = fopen(path, "r");
    if (stat == NULL) continue;
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so read past the last ')'.
    char line[1024];
    const size_t n = fread(line, 1, sizeof line - 1, stat);
    fclose(stat);
    line[n] = '\0';
    char* close = NULL;
    for (char* p = line; (p = strchr(p, ')')) != NULL; ++p) close = p;
    long ppid = 0;
    if (close != NULL && sscanf(close + 1, " %*c %ld", &ppid) == 1 && ppid == self) kill((pid_t)pid, sig);
  }
  closedir(proc);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: unit_supervisor RESTART_SECONDS PROGRAM [ARG...]\n");
    return 2;
  }
  const double restartSeconds = atof(argv[1]);
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    perror("unit_supervisor: PR_SET_CHILD_SUBREAPER");
    return 1;
  }
  struct sigaction action = {0};
  action.sa_handler = OnStop;  // no SA_RESTART: a stop request interrupts the waits below
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);

  for (unsigned start = 1; !g_stopping; ++start) {
    printf("unit_supervisor: start %u\n", start);
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
      perror("unit_supervisor: fork");
      return 1;
    }
    if (pid == 0) {
      execvp(argv[2], argv + 2);
      perror("unit_supervisor: exec");
      _exit(127);
    }
    // The unit runs until its last process has ended.
    while (!g_stopping && (waitpid(-1, NULL, 0) > 0 || errno != ECHILD)) {
    }
    if (g_stopping) break;
    const struct timespec delay = {(time_t)restartSeconds,
                                   (long)((restartSeconds - (time_t)restartSeconds) * 1e9)};
    nanosleep(&delay, NULL);
  }
  // Stop: every process left, until none is.
  do {
    SignalChildren(SIGKILL);
  } while (waitpid(-1, NULL, 0) > 0 || errno != ECHILD);
  return 0;
}
