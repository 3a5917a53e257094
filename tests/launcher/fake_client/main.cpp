// Stands in for the client in launcher tests: writes its arguments and working folder, one per
// line, to "client_record.txt" in its working folder; with the single argument "--wait" it stays
// running until it is ended.
#include <unistd.h>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--wait") {
        for (;;) ::pause();
    }
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd)) return 1;
    std::ofstream tmp("client_record.txt.part");
    tmp << "cwd=" << cwd << "\n";
    for (int i = 0; i < argc; ++i) tmp << argv[i] << "\n";
    tmp.close();
    return std::rename("client_record.txt.part", "client_record.txt") == 0 ? 0 : 1;
}
