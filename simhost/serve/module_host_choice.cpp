// Finding the module host for a module, and the words that say which it is.
#include "simhost/serve/module_host_choice.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace simhost::cli {

namespace {

// Linux64 stands for any ELF file whose class byte is not 1, and Unknown for anything neither ELF
// nor "MZ", a file that cannot be read included.
enum class ModuleKind { Linux64, Linux32, Windows, Unknown };

// Goes by the first bytes, not by the file's name. The count read is checked as well, so a file
// too short for its mark is Unknown. A missing file raises nothing here.
ModuleKind kindOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char head[5] = {};
    file.read(head, sizeof head);
    if (file.gcount() >= 2 && head[0] == 'M' && head[1] == 'Z')
        return ModuleKind::Windows;
    if (file.gcount() == 5 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
        return head[4] == 1 ? ModuleKind::Linux32 : ModuleKind::Linux64;
    return ModuleKind::Unknown;
}

// The link's target rather than argv[0], which may be relative or found through the PATH.
std::string selfPath()
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw std::runtime_error("cannot find simhost's own program (/proc/self/exe): " + error.message());
    return self.string();
}

// A program on the PATH, or empty.
std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // An empty entry means the current directory, as in a shell. The loop runs while start <= size
    // so that a trailing colon counts: "/bin:" tries /bin and then ".".
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// Reading is all that is asked for, not execution: the program is handed to qemu-i386 or to the
// Wine script as an argument. A path given by the user is never swapped for the built one; if it
// cannot be read, that is an error.
std::string builtProgram(const std::string& given, const std::string& inTree, const std::string& what,
                         const std::string& preset)
{
    if (!given.empty()) {
        if (::access(given.c_str(), R_OK) != 0)
            throw std::runtime_error("the module host \"" + given + "\" (--module-host) cannot be read");
        return given;
    }
    if (::access(inTree.c_str(), R_OK) != 0)
        throw std::runtime_error(what + " " + inTree + " is not built: build it with cmake --preset " + preset +
                                 " && cmake --build --preset " + preset + " (or name one with --module-host PATH)");
    return inTree;
}

ModuleHostLaunch peHost(const ModuleHostOptions& options)
{
    // The program is looked for before qemu-i386, so when both are missing the user hears of the
    // program first.
    std::string program = builtProgram(options.moduleHost, TAVRO_X86_MODULE_HOST, "the 32-bit module host",
                                       "linux-x86");
    std::string qemu = onPath("qemu-i386");
    if (qemu.empty())
        throw std::runtime_error("the 32-bit module host runs through qemu-i386, which is not on the PATH "
                                 "(scripts/setup.sh installs it)");
    return {{qemu, program, "module-host"}, "the 32-bit simhost " + program + " through qemu-i386"};
}

ModuleHostLaunch wineHost(const ModuleHostOptions& options)
{
    std::string program = builtProgram(options.moduleHost, TAVRO_WINDOWS_MODULE_HOST, "the Windows module host",
                                       "windows-x86");
    std::string launcher = std::string(TAVRO_SOURCE_DIR) + "/scripts/wine-run.sh";
    // Started through sh, so the script needs no execute permission. The module host is then a
    // descendant of the process the server started, which is why ending it signals the whole
    // group.
    return {{"sh", launcher, program, "module-host"}, "the Windows simhost " + program + " under Wine"};
}

}  // namespace

ModuleHostLaunch chooseModuleHost(const std::string& modulePath, const ModuleHostOptions& options)
{
    ModuleKind kind = kindOf(modulePath);
    std::string loader = options.loader;
    // With no loader named, Windows and 32-bit Linux modules go to the 32-bit host, and the rest,
    // Unknown among them, to the 64-bit one; a missing file therefore fails when the module host
    // tries to load it.
    if (loader.empty())
        loader = kind == ModuleKind::Windows || kind == ModuleKind::Linux32 ? "pe" : "native";
    if (loader == "wine") {
        if (kind != ModuleKind::Windows)
            throw std::runtime_error("--loader wine loads a Windows DLL; \"" + modulePath + "\" is none");
        return wineHost(options);
    }
    if (loader == "pe")
        return peHost(options);
    if (loader != "native")
        throw std::runtime_error("--loader is native, pe or wine, not \"" + loader + "\"");
    if (kind == ModuleKind::Windows)
        throw std::runtime_error("a Windows DLL does not load into the 64-bit simhost: leave --loader out (the "
                                 "32-bit simhost loads it) or give --loader wine");
    // This program itself, started again with "module-host", unless another is named. A named one
    // is not checked here: if it cannot be started, the child writes so on its error pipe and
    // exits with 127.
    std::string program = options.moduleHost.empty() ? selfPath() : options.moduleHost;
    return {{program, "module-host"}, "the 64-bit simhost " + program};
}

}  // namespace simhost::cli
