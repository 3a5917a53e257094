/* qxtool: picks the sibling program that holds a command and replaces this process with it, the
 * same arguments passed on. "ftp" runs in qxtool-ftp (libcurl, no Qt), "audio decode" in
 * qxtool-audio (libmpg123 only); every other command line
 * goes to qxtool-light, which runs the commands whose libraries load fast and hands the rest to
 * qxtool-full.
 *
 * This program is C and, where the C library allows, linked statically: it loads no shared
 * library, so the hop costs an exec and little more. A command that runs in a sibling program
 * would otherwise pay for loading two programs' libraries. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifndef QX_TOOL_LIGHT
#define QX_TOOL_LIGHT "qxtool-light"
#endif
#ifndef QX_TOOL_FTP
#define QX_TOOL_FTP "qxtool-ftp"
#endif
#ifndef QX_TOOL_AUDIO
#define QX_TOOL_AUDIO "qxtool-audio"
#endif

/* The folder of this program (from /proc, else from argv[0]) joined with name; 0 when too long. */
static int siblingPath(const char* argv0, const char* name, char* out, size_t size) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
    } else {
        if (strlen(argv0) >= sizeof self) return 0;
        strcpy(self, argv0);
    }
    const char* slash = strrchr(self, '/');
    const int dirLen = slash ? (int)(slash - self + 1) : 0;
    const int written = snprintf(out, size, "%.*s%s", dirLen, self, name);
    return written > 0 && (size_t)written < size;
}

int main(int argc, char** argv) {
    const char* program = argc >= 2 && strcmp(argv[1], "ftp") == 0 ? QX_TOOL_FTP : QX_TOOL_LIGHT;
    /* Decoding needs libmpg123 alone: it runs where no other library is loaded. */
    if (argc >= 3 && strcmp(argv[1], "audio") == 0 && strcmp(argv[2], "decode") == 0) program = QX_TOOL_AUDIO;
    char path[PATH_MAX];
    if (!siblingPath(argc > 0 ? argv[0] : "", program, path, sizeof path)) {
        fprintf(stderr, "error: cannot find the folder of this program\n");
        return 127;
    }
    execv(path, argv);
    fprintf(stderr, "error: cannot run %s: %s\n", path, strerror(errno));
    return 127;
}
