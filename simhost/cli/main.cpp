// The simhost executable: runs the command line, then makes sure that what
// it printed reached standard output.
#include <cstdio>
#include <iostream>

#include "simhost/cli/cli.h"
#include "simhost/outputs/picture.h"

int main(int argc, char** argv)
{
    int code = simhost::cli::runCli(argc, argv, std::cout, std::cerr);
    simhost::cli::releaseDrawingCaches();
    // Whatever is still buffered must reach standard output too; a run whose
    // output was lost has failed.
    std::cout.flush();
    if ((!std::cout || std::fflush(stdout) != 0) && code == 0) {
        std::cerr << "simhost: cannot write to standard output\n";
        code = 1;
    }
    return code;
}
