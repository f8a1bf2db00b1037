// Paths of the build command: where the model file goes by default, and whether two paths
// name one file.
#pragma once

#include <string>
#include <string_view>

namespace zrl::driver {

// The source's stem with ".zrlir.json", in the source's folder ("model" when the path has no
// final component).
std::string lowered_model_path(std::string_view source);

// Whether `a` and `b` name the same file: the same device and inode when both exist, else
// the same path once made absolute and normalised.
bool names_same_file(const std::string& a, const std::string& b);

}  // namespace zrl::driver
