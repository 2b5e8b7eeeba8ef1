// The two path functions: a path's file name and its folder.
#pragma once

#include <string>
#include <string_view>

namespace vellum {

constexpr char PathSeparator = '/';

// The part after the last separator.
std::string FileNameOf(std::string_view path, char separator = PathSeparator);

// The part up to and including the last separator; empty when there is none or it ends the text.
std::string FolderOf(std::string_view path, char separator = PathSeparator);

}  // namespace vellum
