// Loads the QImage module from the running program's folder (or, installed,
// its private library folder) on first use.
#include "qimage_files.h"

#include "../bits/zov_errors.h"

#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace {

constexpr char ModuleName[] = "libzovqimage.so";

// The folder of the running program, with its trailing slash.
std::string ProgramFolder()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        return "";
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

const TQImageFiles* Load(std::string& failure)
{
    const std::string folder = ProgramFolder();
    if (folder.empty()) {
        failure = "the program's folder is unknown";
        return nullptr;
    }
    // Only the module beside the program (the build) or in the installed
    // program's private folder, never one found on a search path.
    std::string path = folder + ModuleName;
    if (access(path.c_str(), F_OK) != 0)
        path = folder + "../lib/zovview/" + ModuleName;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        failure = dlerror();
        return nullptr;
    }
    using TEntry = const TQImageFiles* (*)();
    const auto entry = reinterpret_cast<TEntry>(dlsym(module, "ZovQImageFiles"));
    if (!entry) {
        failure = path + " has no entry point";
        return nullptr;
    }
    return entry();   // the module stays loaded until the program ends
}

} // namespace

const TQImageFiles& QImageFiles()
{
    static std::once_flag once;
    static const TQImageFiles* files = nullptr;
    static std::string failure;
    std::call_once(once, [] { files = Load(failure); });
    if (!files)
        throw ZovError("Cannot load the picture formats other than plain bitmaps (" + failure + ")");
    return *files;
}
