// Writes the scan-like mesh of scan_mesh.h: scan_obj POINTS FILE.
#include <cstdio>
#include <exception>
#include <string>

#include "bench/scan_mesh.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: scan_obj POINTS FILE.obj\n");
        return 2;
    }
    // The count is parsed before writeScanObj runs, so text that is no number creates no file.
    // That error and a failed write both end in exit code 1, where wrong usage gives 2.
    try {
        tavrobench::ScanShape shape = tavrobench::writeScanObj(argv[2], std::stoll(argv[1]));
        std::printf("%s: %lld points, %lld triangles\n", argv[2], static_cast<long long>(shape.points),
                    static_cast<long long>(shape.triangles));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scan_obj: %s\n", e.what());
        return 1;
    }
    return 0;
}
