#include <iostream>

#include "simhost/cli/cli.h"
#include "simhost/cli/picture.h"

int main(int argc, char** argv)
{
    int code = simhost::cli::runCli(argc, argv, std::cout, std::cerr);
    simhost::cli::releaseDrawingCaches();
    return code;
}
