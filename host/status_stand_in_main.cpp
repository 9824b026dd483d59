// The stand-in status script as a program: its arguments as /bin/sh split
// the library's command line.
#include <cstdio>
#include <string>
#include <vector>

#include "status_stand_in.h"

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string why;
    const int result = host::status_stand_in::serve(args, &why);
    if (!why.empty()) {
        std::fprintf(stderr, "usb_automount_status: %s\n", why.c_str());
    }
    return result;
}
