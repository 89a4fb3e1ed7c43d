#include <iostream>

#include "simhost/cli/cli.h"

int main(int argc, char** argv)
{
    return simhost::cli::runCli(argc, argv, std::cout, std::cerr);
}
