// A stand-in for the client in the update tests: records its process id in
// "standin.log" beside its executable, then idles until it is ended (at most
// two minutes, so a failed test leaves nothing running for long). Carries no
// version block of its own; tests append one to their copies.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

int main()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, size_t(n)) : std::string("./standin");
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    const std::string dir = exe.substr(0, exe.rfind('/'));
    if (FILE* log = std::fopen((dir + "/standin.log").c_str(), "a")) {
        std::fprintf(log, "%d\n", int(getpid()));
        std::fclose(log);
    }
    for (int i = 0; i < 120; ++i)
        sleep(1);
    return 0;
}
