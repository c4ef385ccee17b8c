// The runtime allocates only with new (std::nothrow) and checks for null.
// libstdc++'s nothrow operator new calls the throwing one inside a try block,
// which links the whole exception runtime (unwinder, terminate handler,
// demangler) into a program built without exceptions; these ask malloc
// directly. The operator delete below gives memory back with free(), so
// every pair still matches.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }

// libstdc++'s operator delete is free() too, but comes as library objects of
// its own with their unwind tables.
void operator delete(void* block) noexcept { std::free(block); }

void operator delete[](void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }

void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
