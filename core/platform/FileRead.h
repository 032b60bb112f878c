#pragma once
// Opening and reading the files that the user picks. What is not a regular
// file is refused before a byte is read: a folder, and a pipe or device whose
// opening would wait for a writer or whose reading would never end.
#include <cstddef>
#include <string>

namespace zeb7 {

// A read-only descriptor of a regular file, or -1 with `error` saying why
// ("cannot open "<path>": <reason>").
int OpenRegularFile(const std::string& path, std::string& error);

// The whole file, refused when larger than `maxBytes`.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error);

}  // namespace zeb7
