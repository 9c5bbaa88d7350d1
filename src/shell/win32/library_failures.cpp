// What velumor.exe does when the C++ library cannot go on: memory that cannot be had, a
// string or vector asked to grow beyond what it can hold, an index out of range. The program
// is built without exceptions, and nothing in it ever caught one: each of these ended in
// std::terminate and abort(). They still end in abort(), at once and the same way, and
// defining them here keeps the library's exception and terminate machinery (unwinder, type
// information, name demangler) out of the program: it would be most of its size.
//
// A run cut short this way is a run the program did not finish, as after a crash or a power
// cut: its journal lets the next run put the old versions back.
#include <cstdlib>
#include <exception>
#include <new>

namespace {

[[noreturn]] void CannotGoOn() { std::abort(); }

}  // namespace

void* operator new(std::size_t size) {
  // malloc(0) may answer nullptr; new must give a distinct object.
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) CannotGoOn();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace std {

void __throw_bad_exception() { CannotGoOn(); }
void __throw_bad_alloc() { CannotGoOn(); }
void __throw_bad_array_new_length() { CannotGoOn(); }
void __throw_bad_cast() { CannotGoOn(); }
void __throw_bad_typeid() { CannotGoOn(); }
void __throw_logic_error(const char*) { CannotGoOn(); }
void __throw_domain_error(const char*) { CannotGoOn(); }
void __throw_invalid_argument(const char*) { CannotGoOn(); }
void __throw_length_error(const char*) { CannotGoOn(); }
void __throw_out_of_range(const char*) { CannotGoOn(); }
void __throw_out_of_range_fmt(const char*, ...) { CannotGoOn(); }
void __throw_runtime_error(const char*) { CannotGoOn(); }
void __throw_range_error(const char*) { CannotGoOn(); }
void __throw_overflow_error(const char*) { CannotGoOn(); }
void __throw_underflow_error(const char*) { CannotGoOn(); }

}  // namespace std

// std::terminate's default handler, which would name the exception's type through the
// demangler. Nothing here throws; whatever still calls terminate ends as above.
namespace __gnu_cxx {
void __verbose_terminate_handler() { CannotGoOn(); }
}  // namespace __gnu_cxx
