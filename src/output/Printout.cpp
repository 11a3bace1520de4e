#include "output/Printout.h"

#include "platform/files/SaveFile.h"
#include "platform/process/Exceptions.h"
#include "platform/process/HelperThreads.h"

#include <climits>
#include <string>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace output {
namespace {

// What the library takes from the program and nothing else in a program need
// use: referred to here, it is linked into every program that may load it.
[[gnu::used]] const auto kSpoolerThreads = &platform::StartHelperThread;
[[gnu::used]] const auto kPdfFiles = &platform::SaveWholeFile;

constexpr char kLibrary[] = "libcorvane-print.so";
constexpr char kEntry[] = "corvane_printout";

std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string program(path, std::size_t(length));
    return program.substr(0, program.rfind('/'));
}

// Code is loaded only from a file that no one but its owner, root or the
// user, may change.
bool Trusted(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           (info.st_uid == 0 || info.st_uid == ::geteuid()) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void* Load(QString& failure)
{
    const std::string folder = ProgramFolder();
    for (const std::string& path :
         {folder + "/" + kLibrary, folder + "/" CORVANE_PRINT_LIBRARY_FOLDER "/" + kLibrary}) {
        if (!Trusted(path))
            continue;
        if (void* loaded = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            return loaded;
        failure = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    failure =
        QStringLiteral("%1 is not installed beside the program, or others may change it.").arg(QLatin1String(kLibrary));
    return nullptr;
}

} // namespace

Printout& LoadedPrintout()
{
    static Printout* printout = nullptr;
    if (printout)
        return *printout;
    using Entry = Printout* (*)();
    QString failure;
    // Linked in, as the tests link it, the library is there already.
    if (auto* linked = reinterpret_cast<Entry>(::dlsym(RTLD_DEFAULT, kEntry)))
        printout = linked();
    else if (void* library = Load(failure)) {
        if (auto* entry = reinterpret_cast<Entry>(::dlsym(library, kEntry)))
            printout = entry();
        else
            failure = QString::fromLocal8Bit(::dlerror());
    }
    if (!printout)
        throw platform::EPrinter(QStringLiteral("Printer selected is not valid"), failure);
    return *printout;
}

} // namespace output
