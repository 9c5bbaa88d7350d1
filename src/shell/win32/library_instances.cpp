// The library's strings, instantiated here rather than taken from its archive: its copies come
// in one piece each, exception handling and all, while these are built as the rest of the
// program (without exceptions, a section per function) so that the linker keeps only the
// members the program calls.
#include <string>

template class std::basic_string<char>;
template class std::basic_string<wchar_t>;
