// Preloaded under a program to prove that only its main thread ever changes the environment:
// setenv, putenv or unsetenv beside another thread's getenv can crash, and Qt reads the
// environment on the main thread all along. A change from any other thread aborts with its
// name, so a test sees it every time, not once in hundreds of runs.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

void RefuseOffMainThread(const char* call, const char* name)
{
    if (syscall(SYS_gettid) == getpid()) return;
    std::fprintf(stderr, "environ-guard: %s(%s) from a thread other than the main one\n", call, name ? name : "");
    std::abort();
}

template <typename Fn> Fn Next(const char* symbol) { return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol)); }

}   // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) noexcept
{
    RefuseOffMainThread("setenv", name);
    return Next<int (*)(const char*, const char*, int)>("setenv")(name, value, overwrite);
}

extern "C" int unsetenv(const char* name) noexcept
{
    RefuseOffMainThread("unsetenv", name);
    return Next<int (*)(const char*)>("unsetenv")(name);
}

extern "C" int putenv(char* assignment) noexcept
{
    RefuseOffMainThread("putenv", assignment);
    return Next<int (*)(char*)>("putenv")(assignment);
}
